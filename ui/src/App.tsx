import { dragRegionAttribute } from './shell';

export const productTitle = 'Зельвик РП';

// The root until the screens arrive: the product title on a drag region.
export function App() {
  return (
    <main class="boot" {...{ [dragRegionAttribute]: 'true' }}>
      <img class="boot-logo" src="/logo.png" alt="" width={96} height={96} draggable={false} />
      <h1 class="boot-title">{productTitle}</h1>
    </main>
  );
}

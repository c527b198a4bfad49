import { productTitle } from '../constants';

// The community's badge, scaled into a square of `size` pixels.
export function Logo({ size }: { size: number }) {
  return <img class="logo" src="/logo.png" width={size} height={size} alt={productTitle} draggable={false} />;
}

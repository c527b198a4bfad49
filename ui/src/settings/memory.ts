// The game-memory slider of the general tab. Positions run in whole GiB; 0
// stands for "automatic", and no stored amount is below 2 GiB.

const mib = 1024;
const leastRam = 2048;

/** The slider's end: the machine's memory less 2 GiB in whole GiB, kept within 4 to 16 GiB. */
export function sliderMax(totalRam: number): number {
  return Math.max(4096, Math.min(16384, Math.floor((totalRam - 2048) / mib) * mib));
}

/** Where the slider stands for a stored amount. */
export function sliderPosition(ramMb: number): number {
  return ramMb === 0 ? 0 : Math.max(leastRam, ramMb);
}

/** The amount a slider position stores. */
export function savedRam(position: number): number {
  return position > 0 && position < leastRam ? leastRam : position;
}

/** The memory row's text: "Авто …", or the amount and the machine's total in whole GiB. */
export function memoryText(ramMb: number, totalRam: number): string {
  if (ramMb === 0) return 'Авто — лаунчер подберёт сам';
  return `${Math.round(ramMb / mib)} ГБ из ${Math.round(totalRam / mib)} ГБ`;
}

// The game-memory slider's numbers: its end by the machine's memory, where it
// stands for a stored amount, what a position stores and the row's text.
import { describe, expect, it } from 'vitest';
import { memoryText, savedRam, sliderMax, sliderPosition } from '../../src/settings/memory';

describe('the memory slider', () => {
  it.each([
    [16384, 14336], [16000, 13312], [8192, 6144], [6144, 4096], [4096, 4096], [0, 4096], [65536, 16384], [18432, 16384],
  ])('ends, with %i MiB in the machine, at %i', (total, max) => {
    expect(sliderMax(total)).toBe(max);
  });

  it.each([[0, 0], [1500, 2048], [2048, 2048], [6144, 6144]])('stands, for %i stored, at %i', (stored, position) => {
    expect(sliderPosition(stored)).toBe(position);
  });

  it.each([[0, 0], [1024, 2048], [2048, 2048], [5120, 5120]])('stores, at position %i, %i', (position, stored) => {
    expect(savedRam(position)).toBe(stored);
  });

  it.each([
    [0, 16000, 'Авто — лаунчер подберёт сам'],
    [6144, 16000, '6 ГБ из 16 ГБ'],
    [1500, 8192, '1 ГБ из 8 ГБ'],
    [1536, 15872, '2 ГБ из 16 ГБ'],
    [3000, 0, '3 ГБ из 0 ГБ'],
  ])('reads, for %i of %i, "%s"', (stored, total, text) => {
    expect(memoryText(stored, total)).toBe(text);
  });
});

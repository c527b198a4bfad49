import { describe, expect, it } from 'vitest';
import { formatCount, formatElapsed, maskForStreamer, pluralRu } from '../../src/text';

describe('maskForStreamer', () => {
  it.each([
    ['Abc', true, '••••••'],
    ['Player_With_15ch', true, '••••••••••'],
    [123456789, true, '•••••••••'],
    ['Steve', false, 'Steve'],
    [100001, false, '100001'],
  ])('%s with streamer mode %s is %s', (value, streamer, text) => {
    expect(maskForStreamer(value, streamer)).toBe(text);
  });
});

describe('pluralRu', () => {
  const form = (n: number) => pluralRu(n, 'место', 'места', 'мест');
  it.each([1, 21, 101])('%i takes the one form', (n) => expect(form(n)).toBe('место'));
  it.each([2, 4, 22, 104])('%i takes the few form', (n) => expect(form(n)).toBe('места'));
  it.each([0, 5, 11, 12, 14, 20, 111, 112])('%i takes the many form', (n) => expect(form(n)).toBe('мест'));
});

describe('formatCount', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1234, '1\u00a0234'],
    [2000000, '2\u00a0000\u00a0000'],
  ])('%i is %s', (n, text) => expect(formatCount(n)).toBe(text));
});

describe('formatElapsed', () => {
  it.each([
    [0, '0:00'],
    [-5, '0:00'],
    [-3_600_000, '0:00'],
    [59_999, '0:59'],
    [65_000, '1:05'],
    [3_599_999, '59:59'],
    [3_600_000, '1:00:00'],
    [36_125_000, '10:02:05'],
  ])('%i ms is %s', (ms, text) => expect(formatElapsed(ms)).toBe(text));
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { readStorage, removeStorage, writeStorage } from './storage';

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe('storage', () => {
  it('reads, writes and removes', () => {
    expect(readStorage('k')).toBeNull();
    writeStorage('k', 'v');
    expect(window.localStorage.getItem('k')).toBe('v');
    expect(readStorage('k')).toBe('v');
    removeStorage('k');
    expect(readStorage('k')).toBeNull();
  });

  it('treats throwing storage as empty and ignores failed writes', () => {
    window.localStorage.setItem('k', 'kept');
    const boom = () => {
      throw new DOMException('denied', 'SecurityError');
    };
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(boom);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(boom);
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(boom);
    expect(readStorage('k')).toBeNull();
    expect(() => writeStorage('k', 'x')).not.toThrow();
    expect(() => removeStorage('k')).not.toThrow();
  });

  it('survives a page where localStorage itself cannot be reached', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(readStorage('k')).toBeNull();
    expect(() => writeStorage('k', 'x')).not.toThrow();
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { RoomSetting, ROOM_SETTING, joinAddress } from './RoomSetting';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../shell/bridge', () => ({ invoke }));

afterEach(() => {
  cleanup();
  invoke.mockReset();
});

describe('the room setting of an installed host', () => {
  it.each([
    { room: false, asks: true, shown: null },
    { room: true, asks: false, shown: 'Phones join at http://10.0.0.5:54321/join' },
  ])('with room mode $room, a click asks for $asks and the page loads again', async ({ room, asks, shown }) => {
    invoke.mockResolvedValue({ state: 'ready' });
    const reload = vi.fn();
    render(
      <RoomSetting
        backend={{ state: 'ready', owned: true, room, studentUrl: 'http://10.0.0.5:54321' }}
        reload={reload}
      />,
    );
    const box = screen.getByRole('checkbox', { name: ROOM_SETTING });
    expect(box).toHaveProperty('checked', room);
    if (shown) expect(screen.getByText(shown)).toBeTruthy();
    else expect(screen.queryByText(/Phones join at/)).toBeNull();
    await userEvent.setup().click(box);
    expect(invoke).toHaveBeenCalledWith('set_room_mode', { on: asks });
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('says why the server could not move, and stays', async () => {
    invoke.mockRejectedValue(new Error('the backend is restarting'));
    const reload = vi.fn();
    render(<RoomSetting backend={{ state: 'ready', owned: true }} reload={reload} />);
    await userEvent.setup().click(screen.getByRole('checkbox', { name: ROOM_SETTING }));
    expect(await screen.findByText('the backend is restarting')).toBeTruthy();
    expect(reload).not.toHaveBeenCalled();
  });

  it('cannot be changed while the database is prepared', () => {
    render(<RoomSetting backend={{ state: 'preparing', owned: true }} />);
    expect(screen.getByRole('checkbox', { name: ROOM_SETTING })).toHaveProperty('disabled', true);
  });

  it.each([
    ['http://10.0.0.5:54321', 'http://10.0.0.5:54321/join'],
    ['http://10.0.0.5:54321/', 'http://10.0.0.5:54321/join'],
    [undefined, null],
  ])('join address of %s', (url, address) => expect(joinAddress(url)).toBe(address));
});

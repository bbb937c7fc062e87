import { describe, expect, it, vi } from 'vitest';
import type { LabClient } from './backend';
import { deleteClass, loadRetention, saveRetention } from './privacy';

const answering = (data: unknown, error: unknown = null) => {
  const rpc = vi.fn(async () => ({ data: error ? null : data, error }));
  return { rpc, client: { rpc } as unknown as LabClient };
};

describe('privacy calls', () => {
  it('deletes by the class id, ending it only when asked', async () => {
    const { rpc, client } = answering(null);
    await deleteClass(client, 's1');
    await deleteClass(client, 's2', true);
    expect(rpc.mock.calls).toEqual([
      ['delete_class', { p_session_id: 's1', p_end: false }],
      ['delete_class', { p_session_id: 's2', p_end: true }],
    ]);
  });

  it.each([
    ['CLASS_RUNNING', 'This class is still running. End it first, or choose "End and delete".'],
    ['FORBIDDEN', "You don't have permission to do this."],
  ])('a refused deletion (%s) fails with its text', async (code, text) => {
    await expect(deleteClass(answering(null, { message: code }).client, 's1')).rejects.toThrow(text);
  });

  it('reads and saves the retention, and refuses an answer outside the choices', async () => {
    expect(await loadRetention(answering({ retention_days: 30, choices: [1, 7, 30, 90, 365] }).client)).toBe(30);
    const { rpc, client } = answering({ retention_days: 7 });
    expect(await saveRetention(client, 7)).toBe(7);
    expect(rpc).toHaveBeenCalledWith('set_retention', { p_days: 7 });
    await expect(saveRetention(answering(null, { message: 'INVALID_RETENTION' }).client, 14)).rejects.toThrow(
      'Choose 1, 7, 30, 90 or 365 days.',
    );
    await expect(loadRetention(answering({ retention_days: 14 }).client)).rejects.toThrow(
      'Something went wrong. Please try again.',
    );
  });
});

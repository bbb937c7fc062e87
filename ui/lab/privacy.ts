// Deleting a class now and the teacher's retention, through the backend's procedures.
import { errorText } from '@quillora/model/errorText';
import { isRetentionChoice } from '@quillora/model/retention';
import { isRecord, settle, type LabClient } from './backend';

export async function deleteClass(client: LabClient, sessionId: string, end = false): Promise<void> {
  const result = await settle(client.rpc('delete_class', { p_session_id: sessionId, p_end: end }));
  if (result.failed) throw new Error(errorText(result.error));
}

function retentionOf(data: unknown): number {
  const days = isRecord(data) ? data.retention_days : undefined;
  if (!isRetentionChoice(days)) throw new Error(errorText(null));
  return days;
}

export async function loadRetention(client: LabClient): Promise<number> {
  const result = await settle(client.rpc('get_retention'));
  if (result.failed) throw new Error(errorText(result.error));
  return retentionOf(result.data);
}

export async function saveRetention(client: LabClient, days: number): Promise<number> {
  const result = await settle(client.rpc('set_retention', { p_days: days }));
  if (result.failed) throw new Error(errorText(result.error));
  return retentionOf(result.data);
}

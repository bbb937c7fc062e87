// Every question of one class, hidden ones included where the reader may see
// them, read page by page so that no server cap cuts the list short.
import type { SupabaseClient } from '@supabase/supabase-js';
import { readAllPages, type PageableQuery } from './pagedRead';
import { QUESTION_COLUMNS } from './questions';
import type { Question } from './types';

export function readClassQuestions(
  client: Pick<SupabaseClient, 'from'>,
  sessionId: string,
): Promise<{ data: Question[] | null; error: unknown }> {
  return readAllPages(
    (first) =>
      client
        .from('questions')
        .select(QUESTION_COLUMNS, first ? { count: 'exact' } : undefined)
        .eq('session_id', sessionId) as unknown as PageableQuery<Question & Record<string, unknown>>,
    'id',
  );
}

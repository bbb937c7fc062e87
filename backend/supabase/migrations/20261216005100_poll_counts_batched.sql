-- A poll's tallies join the class's batched counts: every kind of answer now
-- reaches the class in at most one message a second, never one per answer.
create or replace function private.poll_counts_changed(p_poll_id uuid) returns void
language plpgsql security definer set search_path = '' as $$
declare
  sid uuid;
begin
  select session_id into sid from public.polls where id = p_poll_id;
  if sid is not null then
    perform private.mark_counts(sid, 'poll', p_poll_id);
  end if;
end
$$;

-- A class goes as a whole, whether its teacher deletes it now or its
-- retention is over: its rows, what the limits counted for it and the
-- broadcasts stored on its channels.
--
-- Rows that reference the class by key go with it (participants, questions
-- with their votes and reactions, polls with their answers, remote tokens,
-- paused students, question and address counters). What is keyed by the
-- class's id inside a text goes here: the per-address join and question
-- counters and the remote tokens' command counters in rate_events, the
-- question arrivals, and the stored broadcasts of its three channels.
--
-- The students who were in the class are remembered in `departed_students`:
-- an anonymous account that belongs to no class any more holds nothing and
-- may be removed (the local backend's upkeep does; a hosted project has the
-- platform's own clean-up). The row goes with the account.

create table private.departed_students (
  user_id uuid primary key references auth.users (id) on delete cascade,
  departed_at timestamptz not null default now()
);
revoke all on private.departed_students from public, anon, authenticated;

create function private.class_topics(p_ids uuid[]) returns text[]
language sql immutable set search_path = '' as $$
  select coalesce(array_agg(prefix || ':' || id::text), '{}')
  from unnest(p_ids) id, unnest('{session,remote,moderation}'::text[]) prefix
$$;

-- Removes the classes and every row of them. The caller has them locked.
create function private.purge_classes(p_ids uuid[]) returns void
language plpgsql security definer set search_path = '' as $$
declare
  patterns text[];
begin
  insert into private.departed_students as d (user_id)
  select distinct p.user_id from public.participants p where p.session_id = any (p_ids)
  on conflict (user_id) do update set departed_at = now();

  select array_agg(b) into patterns from (
    select 'join:' || id::text || ':%' as b from unnest(p_ids) id
    union all select 'ask:' || id::text || ':%' from unnest(p_ids) id
    union all select 'remote:' || t.id::text from public.remote_tokens t where t.session_id = any (p_ids)
  ) x;
  delete from private.rate_events where bucket like any (patterns);
  delete from private.class_question_arrivals where session_id = any (p_ids);
  delete from public.sessions where id = any (p_ids);
end
$$;

create function private.forget_broadcasts(p_ids uuid[]) returns void
language plpgsql security definer set search_path = '' as $$
begin
  delete from realtime.messages where topic = any (private.class_topics(p_ids));
end
$$;

-- Closes classes past their expiry and purges each class once its teacher's
-- retention is over.
create or replace function private.housekeeping() returns void
language plpgsql security definer set search_path = '' as $$
declare
  s record;
  due uuid[];
begin
  for s in
    select id, expires_at from public.sessions
    where status = 'active' and expires_at <= now()
    for update skip locked
  loop
    perform private.close_session(s.id, s.expires_at);
  end loop;
  select array_agg(id) into due from (
    select id from public.sessions
    where status = 'closed' and delete_after <= now()
    for update skip locked
  ) d;
  if due is not null then
    perform private.forget_broadcasts(due);
    perform private.purge_classes(due);
  end if;
  delete from private.rate_events where at < now() - interval '1 hour';
  delete from private.class_question_arrivals where at < now() - interval '1 minute';
end
$$;

-- The owner deletes a class now. A running class is refused unless `p_end`
-- asks to end it in the same step. Students still on the class page hear
-- session_closed; it is sent after the class's stored broadcasts are gone, so
-- that this empty one is the only one left, and before the rows go.
create function public.delete_class(p_session_id uuid, p_end boolean default false) returns void
language plpgsql security definer set search_path = '' as $$
declare
  s public.sessions;
begin
  perform private.require_user();
  s := private.owned_session(p_session_id);
  if private.is_running(s) and not coalesce(p_end, false) then
    raise exception 'CLASS_RUNNING';
  end if;
  perform private.forget_broadcasts(array[s.id]);
  perform private.broadcast(s.id, 'session_closed', '{}'::jsonb);
  perform private.purge_classes(array[s.id]);
end
$$;

revoke all on function private.class_topics(uuid[]), private.purge_classes(uuid[]), private.forget_broadcasts(uuid[])
  from public, anon, authenticated;
revoke all on function public.delete_class(uuid, boolean) from public, anon;
grant execute on function public.delete_class(uuid, boolean) to authenticated;

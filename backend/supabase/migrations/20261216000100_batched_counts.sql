-- Counts reach a class in batches.
--
-- A broadcast on a class channel costs one message per student listening, so
-- a count broadcast per vote grows with the square of the class. Instead a
-- count source only marks what changed (private.mark_counts), and a scheduled
-- flush sends each class at most one `counts_changed` per interval with the
-- newest counts of everything marked since the last one. Text (a question
-- asked, a status changed, a poll opened or closed) still goes out at once.
--
-- The class's owner hears each change at once on the owner-only channel
-- "moderation:<class id>" (two messages per change, not one per student), so
-- the projected card stays as fresh as before; `owner_counts_now` = 2 leaves
-- the owner to the class's batch where a project has no messages to spare.

insert into private.limits (name, value) values
  ('counts_broadcast_ms', 1000),
  ('owner_counts_now', 1);

-- Each kind of count and the function that reads one item's counts as JSON
-- (null when the item is not for the class to see). New kinds add a row.
create table private.count_kinds (
  kind text primary key check (kind ~ '^[a-z_]+$'),
  counts_function regprocedure not null
);
revoke all on private.count_kinds from public, anon, authenticated;

-- What changed since the class's last batch.
create table private.count_changes (
  session_id uuid not null references public.sessions (id) on delete cascade,
  kind text not null references private.count_kinds (kind),
  item_id uuid not null,
  marked_at timestamptz not null default clock_timestamp(),
  primary key (session_id, kind, item_id)
);
revoke all on private.count_changes from public, anon, authenticated;

-- When each class's last batch went out.
create table private.count_sends (
  session_id uuid primary key references public.sessions (id) on delete cascade,
  sent_at timestamptz not null
);
revoke all on private.count_sends from public, anon, authenticated;

create function private.question_votes_counts(p_question_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  return (select to_jsonb(q.votes_count) from public.questions q
          where q.id = p_question_id and q.status in ('active', 'answered'));
end
$$;

create function private.question_reaction_counts(p_question_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  if not exists (select 1 from public.questions q
                 where q.id = p_question_id and q.status in ('active', 'answered')) then
    return null;
  end if;
  return private.reactions_json(p_question_id);
end
$$;

-- A poll's tallies: the poll record without its text.
create function private.poll_counts(p_poll_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  return private.poll_json(p_poll_id) - array['id', 'status', 'question', 'options'];
end
$$;

insert into private.count_kinds (kind, counts_function) values
  ('votes', 'private.question_votes_counts(uuid)'),
  ('reactions', 'private.question_reaction_counts(uuid)'),
  ('poll', 'private.poll_counts(uuid)');

create function private.counts_of(p_kind text, p_item_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  fn regprocedure;
  result jsonb;
begin
  select k.counts_function into fn from private.count_kinds k where k.kind = p_kind;
  if fn is null then
    return null;
  end if;
  -- The function name comes from the registry above, which only migrations write.
  execute format('select %s($1)', fn::regproc::text) into result using p_item_id;
  return result;
end
$$;

-- The one call a count source makes, in the transaction that changed the
-- count: the class hears the item's counts in its next batch.
create function private.mark_counts(p_session_id uuid, p_kind text, p_item_id uuid) returns void
language plpgsql security definer set search_path = '' as $$
declare
  v_counts jsonb;
begin
  -- An update, not "do nothing": it holds the mark's row until this
  -- transaction ends, so a flush that takes the mark meanwhile waits and then
  -- reads the counts as this transaction left them.
  insert into private.count_changes as c (session_id, kind, item_id)
  values (p_session_id, p_kind, p_item_id)
  on conflict (session_id, kind, item_id) do update set marked_at = excluded.marked_at;
  if private.limit_value('owner_counts_now') = 1 then
    v_counts := private.counts_of(p_kind, p_item_id);
    if v_counts is not null then
      perform realtime.send(jsonb_build_object(p_kind, jsonb_build_object(p_item_id, v_counts)),
        'counts_changed', 'moderation:' || p_session_id::text, true);
    end if;
  end if;
end
$$;

-- Every message to the class counts against its interval, text included: a
-- batch keeps its distance from a question just asked, so that a large class
-- hears one message a second, not two in the same second.
create or replace function private.broadcast(p_session_id uuid, p_event text, p_payload jsonb) returns void
language plpgsql security definer set search_path = '' as $$
begin
  perform realtime.send(p_payload, p_event, 'session:' || p_session_id::text, true);
  insert into private.count_sends as d (session_id, sent_at)
  select p_session_id, clock_timestamp() where exists (select 1 from public.sessions s where s.id = p_session_id)
  on conflict (session_id) do update set sent_at = excluded.sent_at;
end
$$;

-- Sends every class whose interval is over its batch of changed counts.
-- Returns how many batches went out. Called more often than the interval
-- (the local backend does, ten times a second), a class's batch leaves at
-- most one tick after its interval is over.
create function private.flush_counts() returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_gap interval := make_interval(secs => private.limit_value('counts_broadcast_ms') / 1000.0);
  v_session uuid;
  v_kinds text[];
  v_ids uuid[];
  v_payload jsonb;
  n integer := 0;
begin
  for v_session in
    select c.session_id from (select distinct session_id from private.count_changes) c
    left join private.count_sends d on d.session_id = c.session_id
    where d.sent_at is null or d.sent_at <= clock_timestamp() - v_gap
  loop
    with taken as (
      delete from private.count_changes where session_id = v_session returning kind, item_id)
    select array_agg(kind), array_agg(item_id) into v_kinds, v_ids from taken;
    if v_kinds is null then
      continue;
    end if;
    -- A statement of its own: it sees what the sources committed while the
    -- marks above were being taken.
    select jsonb_object_agg(g.kind, g.items) into v_payload from (
      select k.kind, jsonb_object_agg(k.id, k.counts) as items
      from (select t.kind, t.id, private.counts_of(t.kind, t.id) as counts
            from unnest(v_kinds, v_ids) as t(kind, id)) k
      where k.counts is not null
      group by k.kind) g;
    if v_payload is not null then
      perform private.broadcast(v_session, 'counts_changed', v_payload);
      n := n + 1;
    end if;
  end loop;
  return n;
end
$$;

-- Question changes: text and status at once, votes in the class's batch.
create or replace function private.questions_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'DELETE' then
    -- A class being purged takes its questions along: nobody is listening.
    if exists (select 1 from public.sessions s where s.id = old.session_id) then
      perform private.broadcast(old.session_id, 'question_deleted', jsonb_build_object('id', old.id));
    end if;
    return old;
  end if;
  if tg_op = 'UPDATE' then
    if (new.body, new.status, new.answered_at) is not distinct from (old.body, old.status, old.answered_at) then
      if new.votes_count is distinct from old.votes_count then
        perform private.mark_counts(new.session_id, 'votes', new.id);
      end if;
      return new;
    end if;
  end if;
  -- Whoever reviews hears every change of a question under review.
  if new.status = 'pending' or (tg_op = 'UPDATE' and old.status = 'pending') then
    perform private.moderation_broadcast(new.session_id, 'question_upserted', private.question_json(new));
  end if;
  if new.status = 'pending' then
    return new;
  end if;
  if new.status = 'hidden' then
    -- Students keep no copy of a hidden question; its text is not sent again.
    perform private.broadcast(new.session_id, 'question_upserted', private.question_hidden_json(new));
    return new;
  end if;
  perform private.broadcast(new.session_id, 'question_upserted', private.question_json(new));
  return new;
end
$$;

create or replace function public.react_to_question(p_question_id uuid, p_reaction text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions;
  s public.sessions;
begin
  if p_reaction is null or p_reaction not in ('like', 'love', 'laugh', 'wow', 'think') then
    raise exception 'INVALID_REACTION';
  end if;
  -- The question row lock keeps concurrent toggles of one question in order.
  select * into q from public.questions where id = p_question_id for update;
  if not found or q.status not in ('active', 'answered') then
    raise exception 'QUESTION_NOT_FOUND';
  end if;
  s := private.participant_session(q.session_id);
  perform private.require_not_paused(s.id, uid);
  if not private.allow_event('react:' || uid::text, private.limit_value('reactions_per_window'),
      make_interval(secs => private.limit_value('reaction_window_seconds'))) then
    raise exception 'RATE_LIMITED';
  end if;
  delete from public.question_reactions
  where question_id = q.id and user_id = uid and reaction = p_reaction;
  if not found then
    insert into public.question_reactions (question_id, user_id, reaction)
    values (q.id, uid, p_reaction);
  end if;
  perform private.mark_counts(q.session_id, 'reactions', q.id);
  return jsonb_build_object('question_id', q.id, 'reactions', private.reactions_json(q.id));
end
$$;

create or replace function public.vote_poll(p_poll_id uuid, p_option integer) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p public.polls;
  s public.sessions;
begin
  select * into p from public.polls where id = p_poll_id for update;
  if not found then
    raise exception 'POLL_NOT_FOUND';
  end if;
  if not private.is_participant(p.session_id) then
    raise exception 'NOT_A_PARTICIPANT';
  end if;
  select * into s from public.sessions where id = p.session_id;
  if p.status <> 'open' or not private.is_running(s) then
    raise exception 'POLL_CLOSED';
  end if;
  perform private.require_not_paused(s.id, uid);
  if p_option is null or p_option < 0 or p_option >= cardinality(p.options) then
    raise exception 'INVALID_OPTION';
  end if;
  insert into public.poll_votes (poll_id, user_id, option) values (p.id, uid, p_option)
  on conflict do nothing;
  if not found then
    raise exception 'ALREADY_VOTED';
  end if;
  perform private.mark_counts(p.session_id, 'poll', p.id);
  return private.poll_json(p.id) || jsonb_build_object('my_option', p_option);
end
$$;

revoke all on function private.question_votes_counts(uuid), private.question_reaction_counts(uuid),
  private.poll_counts(uuid), private.counts_of(text, uuid), private.mark_counts(uuid, text, uuid),
  private.flush_counts() from public, anon, authenticated;

-- Questions the room must not see yet: the status "pending", and the teacher's
-- hide, show again and review.
--
-- A pending question is readable by the class's owner and by the student who
-- asked it, nobody else. Its text goes out on the owner-only channel
-- "moderation:<class id>", never on the class channel, which every student
-- hears. Hiding keeps `answered_at`, so that showing a question again gives
-- back the status it had.

alter table public.questions drop constraint questions_status_check;
alter table public.questions add constraint questions_status_check
  check (status in ('pending', 'active', 'answered', 'hidden'));

-- answered_at follows status, and a client may never put a question back
-- under review: its text may already have reached the room.
create or replace function private.questions_answered_at() returns trigger
language plpgsql set search_path = '' as $$
begin
  if new.status is null or new.status not in ('pending', 'active', 'answered', 'hidden') then
    raise exception 'INVALID_STATUS';
  end if;
  if new.status = 'pending' and old.status <> 'pending' and current_user in ('authenticated', 'anon') then
    raise exception 'INVALID_STATUS';
  end if;
  if new.status = 'answered' then
    if old.status in ('answered', 'hidden') and old.answered_at is not null then
      new.answered_at := old.answered_at;
    else
      new.answered_at := now();
    end if;
  elsif new.status = 'hidden' then
    new.answered_at := old.answered_at;
  else
    new.answered_at := null;
  end if;
  return new;
end
$$;

drop policy questions_select_participant on public.questions;
create policy questions_select_participant on public.questions
  for select to authenticated
  using (session_id = any ((select private.joined_class_ids())::uuid[])
         and (status in ('active', 'answered') or (status = 'pending' and author_id = (select auth.uid()))));

create function private.moderation_broadcast(p_session_id uuid, p_event text, p_payload jsonb) returns void
language plpgsql security definer set search_path = '' as $$
begin
  perform realtime.send(p_payload, p_event, 'moderation:' || p_session_id::text, true);
end
$$;

-- What students hear of a question that leaves their view: no text.
create function private.question_hidden_json(q public.questions) returns jsonb
language plpgsql immutable set search_path = '' as $$
begin
  return jsonb_build_object('id', q.id, 'session_id', q.session_id, 'status', q.status,
    'answered_at', q.answered_at);
end
$$;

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
    if (new.body, new.status, new.votes_count, new.answered_at)
       is not distinct from (old.body, old.status, old.votes_count, old.answered_at) then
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

-- The question as its class's owner may change it, locked for the change.
create function private.owned_question(p_question_id uuid) returns public.questions
language plpgsql set search_path = '' as $$
declare
  q public.questions;
  s public.sessions;
begin
  select * into q from public.questions where id = p_question_id for update;
  if not found then
    raise exception 'QUESTION_NOT_FOUND';
  end if;
  select * into s from public.sessions where id = q.session_id;
  if not private.is_retained(s.status, s.closed_at) then
    raise exception 'QUESTION_NOT_FOUND';
  end if;
  if s.owner_id is distinct from auth.uid() then
    raise exception 'FORBIDDEN';
  end if;
  return q;
end
$$;

-- "Show" of a question under review and "Show again" of a hidden one: the
-- status it had before, answered when it was answered.
create function private.shown_status(q public.questions) returns text
language plpgsql immutable set search_path = '' as $$
begin
  if q.status in ('active', 'answered') then
    return q.status;
  end if;
  return case when q.answered_at is not null then 'answered' else 'active' end;
end
$$;

create function private.change_status(p_question_id uuid, p_status text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  q public.questions;
begin
  update public.questions set status = p_status where id = p_question_id returning * into q;
  return private.question_json(q);
end
$$;

create function public.set_question_status(p_question_id uuid, p_status text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions := private.owned_question(p_question_id);
begin
  if p_status is null or p_status not in ('active', 'answered', 'hidden') then
    raise exception 'INVALID_STATUS';
  end if;
  return private.change_status(q.id, p_status);
end
$$;

create function public.show_question(p_question_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions := private.owned_question(p_question_id);
begin
  return private.change_status(q.id, private.shown_status(q));
end
$$;

-- Students read reactions, keys and counts of what they can see only.
create or replace function public.get_question_reactions(p_session_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.visible_session(p_session_id);
  is_owner boolean := s.owner_id = uid;
begin
  return jsonb_build_object('reactions', (
    select coalesce(jsonb_object_agg(per_question.question_id, per_question.counts), '{}'::jsonb)
    from (
      select r.question_id, jsonb_object_agg(r.reaction, r.n) as counts
      from (
        select qr.question_id, qr.reaction, count(*)::int as n
        from public.question_reactions qr
        join public.questions q on q.id = qr.question_id
        where q.session_id = s.id and (is_owner or q.status in ('active', 'answered'))
        group by qr.question_id, qr.reaction
      ) r
      group by r.question_id
    ) per_question));
end
$$;

create or replace function private.flush_reaction_broadcasts() returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_gap interval := make_interval(secs => private.limit_value('reaction_broadcast_ms') / 1000.0);
  r record;
  n integer := 0;
begin
  for r in
    select b.question_id, b.session_id from private.reaction_broadcasts b
    where b.waiting and b.sent_at <= clock_timestamp() - v_gap
    for update skip locked
  loop
    update private.reaction_broadcasts set waiting = false, sent_at = clock_timestamp()
    where question_id = r.question_id;
    if exists (select 1 from public.questions q
               where q.id = r.question_id and q.status in ('active', 'answered')) then
      perform private.broadcast(r.session_id, 'question_reactions',
        jsonb_build_object('question_id', r.question_id, 'reactions', private.reactions_json(r.question_id)));
      n := n + 1;
    end if;
  end loop;
  return n;
end
$$;

revoke all on function private.moderation_broadcast(uuid, text, jsonb), private.question_hidden_json(public.questions),
  private.owned_question(uuid), private.shown_status(public.questions), private.change_status(uuid, text)
  from public, anon, authenticated;
revoke all on function public.set_question_status(uuid, text), public.show_question(uuid) from public, anon;
grant execute on function public.set_question_status(uuid, text), public.show_question(uuid) to authenticated;

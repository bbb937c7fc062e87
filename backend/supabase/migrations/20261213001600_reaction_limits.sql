-- Reactions: a limit per student, and counts that reach the class as a
-- trickle however fast they change.
--
-- A toggle sends the question's counts at once unless that question's counts
-- went out less than `reaction_broadcast_ms` ago; then it only marks them as
-- waiting, and the newest counts go out when the interval is over (the local
-- gateway calls flush_reaction_broadcasts a few times a second; a hosted
-- project runs it from a scheduled job). Each broadcast carries the whole
-- counts of the question, so nothing is lost by skipping the ones between.

insert into private.limits (name, value) values
  ('reactions_per_window', 20),
  ('reaction_window_seconds', 10),
  ('reaction_broadcast_ms', 500);

create table private.reaction_broadcasts (
  question_id uuid primary key references public.questions (id) on delete cascade,
  session_id uuid not null,
  sent_at timestamptz not null,
  waiting boolean not null default false
);
create index reaction_broadcasts_waiting_idx on private.reaction_broadcasts (sent_at) where waiting;
revoke all on private.reaction_broadcasts from public, anon, authenticated;

create or replace function public.react_to_question(p_question_id uuid, p_reaction text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions;
  s public.sessions;
  result jsonb;
  v_gap interval := make_interval(secs => private.limit_value('reaction_broadcast_ms') / 1000.0);
  v_held boolean;
begin
  if p_reaction is null or p_reaction not in ('like', 'love', 'laugh', 'wow', 'think') then
    raise exception 'INVALID_REACTION';
  end if;
  -- The question row lock keeps concurrent toggles of one question in order.
  select * into q from public.questions where id = p_question_id for update;
  if not found or q.status = 'hidden' then
    raise exception 'QUESTION_NOT_FOUND';
  end if;
  s := private.participant_session(q.session_id);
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
  result := jsonb_build_object('question_id', q.id, 'reactions', private.reactions_json(q.id));
  insert into private.reaction_broadcasts as r (question_id, session_id, sent_at)
  values (q.id, q.session_id, clock_timestamp())
  on conflict (question_id) do update set
    waiting = r.sent_at > clock_timestamp() - v_gap,
    sent_at = case when r.sent_at > clock_timestamp() - v_gap then r.sent_at else clock_timestamp() end
  returning r.waiting into v_held;
  if not v_held then
    perform private.broadcast(q.session_id, 'question_reactions', result);
  end if;
  return result;
end
$$;

-- Sends the newest counts of every question whose counts have waited their
-- interval out. Returns how many went out.
create function private.flush_reaction_broadcasts() returns integer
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
    if exists (select 1 from public.questions q where q.id = r.question_id and q.status <> 'hidden') then
      perform private.broadcast(r.session_id, 'question_reactions',
        jsonb_build_object('question_id', r.question_id, 'reactions', private.reactions_json(r.question_id)));
      n := n + 1;
    end if;
  end loop;
  return n;
end
$$;

revoke all on function private.flush_reaction_broadcasts() from public, anon, authenticated;

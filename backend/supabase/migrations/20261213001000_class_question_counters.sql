-- A class's question limits are read from counters instead of counted rows.
-- Counting every question of the class for its cap, and every question of the
-- last second for the busy check, was most of the database's work on each ask
-- once a class took hundreds of questions a second.

-- Questions each class holds, and how many have arrived in all, whatever
-- inserted or deleted them.
create table private.class_question_counts (
  session_id uuid primary key references public.sessions (id) on delete cascade,
  questions integer not null default 0,
  arrivals bigint not null default 0
);

-- When a class's recent questions arrived, numbered in arrival order: the
-- class is busy when the one `questions_per_second_per_session` places back
-- arrived within the last second. Rows over a minute old can no longer make a
-- class busy; housekeeping removes them, so nothing else needs to.
create table private.class_question_arrivals (
  session_id uuid not null,
  n bigint not null,
  at timestamptz not null,
  primary key (session_id, n)
);

create function private.count_class_questions() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_arrival bigint;
begin
  if tg_op = 'DELETE' then
    -- Not an upsert: while a class is purged its counts may already be gone.
    update private.class_question_counts set questions = questions - 1
    where session_id = old.session_id;
    return old;
  end if;
  update private.class_question_counts set questions = questions + 1, arrivals = arrivals + 1
  where session_id = new.session_id
  returning arrivals into v_arrival;
  if not found then
    -- The class's first question; two of them at once meet in the conflict.
    insert into private.class_question_counts as c (session_id, questions, arrivals)
    values (new.session_id, 1, 1)
    on conflict (session_id) do update set questions = c.questions + 1, arrivals = c.arrivals + 1
    returning c.arrivals into v_arrival;
  end if;
  insert into private.class_question_arrivals (session_id, n, at)
  values (new.session_id, v_arrival, new.created_at);
  return new;
end
$$;

create trigger questions_count
  after insert or delete on public.questions
  for each row execute function private.count_class_questions();

-- Classes that already have questions start from what they hold.
insert into private.class_question_counts (session_id, questions, arrivals)
select session_id, count(*), count(*) from public.questions group by session_id;

insert into private.class_question_arrivals (session_id, n, at)
select session_id, n, created_at
from (
  select session_id, created_at,
         row_number() over (partition by session_id order by created_at, id) as n,
         count(*) over (partition by session_id) as total
  from public.questions
) q
where n > total - private.limit_value('questions_per_second_per_session');

revoke all on private.class_question_counts, private.class_question_arrivals from public, anon, authenticated;
revoke all on function private.count_class_questions() from public, anon, authenticated;

create or replace function private.housekeeping() returns void
language plpgsql security definer set search_path = '' as $$
declare
  s record;
begin
  for s in
    select id, expires_at from public.sessions
    where status = 'active' and expires_at <= now()
    for update skip locked
  loop
    perform private.close_session(s.id, s.expires_at);
  end loop;
  delete from public.sessions
  where status = 'closed'
    and closed_at < now() - make_interval(days => private.limit_value('closed_retention_days'));
  delete from private.rate_events where at < now() - interval '1 hour';
  delete from private.class_question_arrivals where at < now() - interval '1 minute';
end
$$;

create or replace function public.ask_question(p_session_id uuid, p_body text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.participant_session(p_session_id);
  v_body text := coalesce(private.trim_text(p_body), '');
  v_min_chars integer;
  v_max_chars integer;
  v_per_minute integer;
  v_per_class integer;
  v_per_second integer;
  c private.class_question_counts;
  q public.questions;
begin
  select max(l.value) filter (where l.name = 'question_min_chars'),
         max(l.value) filter (where l.name = 'question_max_chars'),
         max(l.value) filter (where l.name = 'questions_per_minute_per_user'),
         max(l.value) filter (where l.name = 'questions_per_session'),
         max(l.value) filter (where l.name = 'questions_per_second_per_session')
  into v_min_chars, v_max_chars, v_per_minute, v_per_class, v_per_second
  from private.limits l;
  if char_length(v_body) < v_min_chars then
    raise exception 'QUESTION_TOO_SHORT';
  end if;
  if char_length(v_body) > v_max_chars then
    raise exception 'QUESTION_TOO_LONG';
  end if;
  if (select count(*) from (
        select 1 from public.questions
        where author_id = uid and created_at > now() - interval '1 minute'
        limit v_per_minute) r)
     >= v_per_minute then
    raise exception 'RATE_LIMITED';
  end if;
  -- Two students sending the same text at once: one of them gets the duplicate.
  perform pg_advisory_xact_lock(hashtextextended(s.id::text || ':' || lower(v_body), 0));
  if exists (select 1 from public.questions
             where session_id = s.id and lower(body) = lower(v_body) and status <> 'hidden') then
    raise exception 'DUPLICATE_QUESTION';
  end if;
  -- The class's counts stay locked until this question commits, so questions
  -- asked at once in one class are checked one after the other.
  select * into c from private.class_question_counts where session_id = s.id for update;
  if coalesce(c.questions, 0) >= v_per_class then
    raise exception 'SESSION_FULL';
  end if;
  if exists (select 1 from private.class_question_arrivals a
             where a.session_id = s.id and a.n = coalesce(c.arrivals, 0) + 1 - v_per_second
               and a.at > clock_timestamp() - interval '1 second') then
    raise exception 'SESSION_BUSY';
  end if;
  insert into public.questions (session_id, author_id, body)
  values (s.id, uid, v_body)
  returning * into q;
  return private.question_json(q);
end
$$;

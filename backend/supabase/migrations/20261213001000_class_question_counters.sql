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

-- When a class's latest questions arrived, numbered in arrival order. Only the
-- last `questions_per_second_per_session` are kept: whether the one that many
-- places back arrived within the last second says whether the class is busy.
create table private.class_question_arrivals (
  session_id uuid not null references public.sessions (id) on delete cascade,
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
  insert into private.class_question_counts as c (session_id, questions, arrivals)
  values (new.session_id, 1, 1)
  on conflict (session_id) do update set questions = c.questions + 1, arrivals = c.arrivals + 1
  returning c.arrivals into v_arrival;
  insert into private.class_question_arrivals (session_id, n, at)
  values (new.session_id, v_arrival, new.created_at);
  delete from private.class_question_arrivals
  where session_id = new.session_id
    and n = v_arrival - private.limit_value('questions_per_second_per_session');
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

create or replace function public.ask_question(p_session_id uuid, p_body text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.participant_session(p_session_id);
  v_body text := coalesce(private.trim_text(p_body), '');
  v_per_minute integer := private.limit_value('questions_per_minute_per_user');
  v_per_second integer := private.limit_value('questions_per_second_per_session');
  c private.class_question_counts;
  q public.questions;
begin
  if char_length(v_body) < private.limit_value('question_min_chars') then
    raise exception 'QUESTION_TOO_SHORT';
  end if;
  if char_length(v_body) > private.limit_value('question_max_chars') then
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
  if coalesce(c.questions, 0) >= private.limit_value('questions_per_session') then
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

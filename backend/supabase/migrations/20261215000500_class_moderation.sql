-- The teacher's moderation of a class: review before questions show, the word
-- filter with the teacher's own words, and pausing one student.
--
-- A class has two switches: `review` (off unless the teacher's last choice
-- was on) and `word_filter` (on). A new question is stored "pending" when
-- review is on or when the filter finds a word in it.
--
-- A pause stops one account (the anonymous user on that phone) in one class:
-- its questions are hidden and its asks, votes, reactions and poll answers
-- are refused with STUDENT_PAUSED until the teacher resumes it, which gives
-- those questions back the status they had.

insert into private.limits (name, value) values
  ('filter_word_max_chars', 60),
  ('filter_words_per_teacher', 500),
  ('filter_word_changes_per_minute', 60);

alter table public.sessions
  add column review boolean not null default false,
  add column word_filter boolean not null default true;

-- The teacher's last review choice, for their next class.
create table private.teacher_settings (
  owner_id uuid primary key references auth.users (id) on delete cascade,
  review boolean not null default false
);

create function private.session_defaults() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  new.review := coalesce((select t.review from private.teacher_settings t where t.owner_id = new.owner_id), false);
  return new;
end
$$;

create trigger sessions_moderation_defaults
  before insert on public.sessions
  for each row execute function private.session_defaults();

create table private.paused_students (
  id uuid primary key default gen_random_uuid(),
  session_id uuid not null references public.sessions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  -- The question the teacher paused from: how the list names the student.
  question_id uuid references public.questions (id) on delete set null,
  paused_at timestamptz not null default now(),
  unique (session_id, user_id)
);

-- What a pause hid, and the status each question goes back to.
create table private.paused_questions (
  pause_id uuid not null references private.paused_students (id) on delete cascade,
  question_id uuid not null references public.questions (id) on delete cascade,
  status_before text not null,
  primary key (pause_id, question_id)
);

revoke all on private.teacher_settings, private.paused_students, private.paused_questions
  from public, anon, authenticated;

create function private.is_paused(p_session_id uuid, p_user uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
begin
  return exists (select 1 from private.paused_students p where p.session_id = p_session_id and p.user_id = p_user);
end
$$;

create function private.require_not_paused(p_session_id uuid, p_user uuid) returns void
language plpgsql stable set search_path = '' as $$
begin
  if private.is_paused(p_session_id, p_user) then
    raise exception 'STUDENT_PAUSED';
  end if;
end
$$;

-- ---------------------------------------------------------------- settings

create function private.moderation_settings(p_owner uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  return jsonb_build_object(
    'review', coalesce((select t.review from private.teacher_settings t where t.owner_id = p_owner), false),
    'words', (select coalesce(jsonb_agg(w.entry order by w.created_at, w.term), '[]'::jsonb)
              from private.teacher_filter_words w where w.owner_id = p_owner));
end
$$;

create function public.get_moderation_settings() returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
begin
  return private.moderation_settings(uid);
end
$$;

create function private.remember_review(p_owner uuid, p_review boolean) returns void
language plpgsql security definer set search_path = '' as $$
begin
  insert into private.teacher_settings as t (owner_id, review) values (p_owner, p_review)
  on conflict (owner_id) do update set review = excluded.review;
end
$$;

create function public.set_moderation_defaults(p_review boolean) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
begin
  if p_review is null then
    raise exception 'INVALID_OPTION';
  end if;
  perform private.remember_review(uid, p_review);
  return private.moderation_settings(uid);
end
$$;

-- Switching review off shows nothing by itself: pending questions wait for the teacher.
create function public.set_session_moderation(p_session_id uuid, p_review boolean default null,
  p_word_filter boolean default null) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.owned_session(p_session_id);
  result jsonb;
begin
  if not private.is_running(s) then
    raise exception 'SESSION_CLOSED';
  end if;
  update public.sessions
  set review = coalesce(p_review, review), word_filter = coalesce(p_word_filter, word_filter)
  where id = s.id
  returning jsonb_build_object('id', id, 'review', review, 'word_filter', word_filter) into result;
  if p_review is not null then
    perform private.remember_review(uid, p_review);
  end if;
  perform private.moderation_broadcast(s.id, 'session_moderation', result);
  return result;
end
$$;

create function private.filter_word_change(p_owner uuid) returns void
language plpgsql set search_path = '' as $$
begin
  if not private.allow_event('filter-words:' || p_owner::text,
      private.limit_value('filter_word_changes_per_minute'), interval '1 minute') then
    raise exception 'RATE_LIMITED';
  end if;
end
$$;

create function public.add_filter_word(p_word text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  v_word text := coalesce(private.trim_invisible(p_word), '');
  t record;
begin
  if private.visible_length(v_word) = 0 then
    raise exception 'FILTER_WORD_EMPTY';
  end if;
  if char_length(v_word) > private.limit_value('filter_word_max_chars') then
    raise exception 'FILTER_WORD_TOO_LONG';
  end if;
  if p_word ~ '[\u0001-\u001F\u007F-\u009F]' or private.has_direction_controls(p_word) then
    raise exception 'FILTER_WORD_INVALID';
  end if;
  select * into t from private.filter_term(v_word) limit 1;
  if t.term is null then
    -- Punctuation alone: nothing a question could be matched on.
    raise exception 'FILTER_WORD_INVALID';
  end if;
  perform private.filter_word_change(uid);
  perform pg_advisory_xact_lock(hashtextextended('filter-words:' || uid::text, 0));
  if not exists (select 1 from private.teacher_filter_words w where w.owner_id = uid and w.term = t.term)
     and (select count(*) from private.teacher_filter_words w where w.owner_id = uid)
         >= private.limit_value('filter_words_per_teacher') then
    raise exception 'FILTER_WORDS_FULL';
  end if;
  insert into private.teacher_filter_words (owner_id, entry, term, kind)
  values (uid, v_word, t.term, t.kind)
  on conflict (owner_id, term) do nothing;
  return private.moderation_settings(uid);
end
$$;

create function public.remove_filter_word(p_word text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
begin
  perform private.filter_word_change(uid);
  delete from private.teacher_filter_words w
  where w.owner_id = uid
    and (w.entry = p_word or w.term in (select t.term from private.filter_term(coalesce(p_word, '')) t));
  return private.moderation_settings(uid);
end
$$;

-- ---------------------------------------------------------------- pause

create function private.paused_json(p private.paused_students) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  return jsonb_build_object(
    'id', p.id, 'session_id', p.session_id, 'paused_at', p.paused_at,
    'question', (select jsonb_build_object('id', q.id, 'body', q.body) from public.questions q
                 where q.id = p.question_id),
    'questions', (select count(*)::int from private.paused_questions pq where pq.pause_id = p.id));
end
$$;

create function private.paused_list(p_session_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  return jsonb_build_object('paused', (
    select coalesce(jsonb_agg(private.paused_json(p) order by p.paused_at, p.id), '[]'::jsonb)
    from private.paused_students p where p.session_id = p_session_id));
end
$$;

-- Pauses the author of the question (the teacher's or the remote's choice).
create function private.pause_author(q public.questions) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  s public.sessions;
  p private.paused_students;
  hidden record;
begin
  select * into s from public.sessions where id = q.session_id;
  if not private.is_running(s) then
    raise exception 'SESSION_CLOSED';
  end if;
  if q.author_id is null or not exists (
      select 1 from public.participants pa where pa.session_id = s.id and pa.user_id = q.author_id) then
    raise exception 'STUDENT_NOT_FOUND';
  end if;
  insert into private.paused_students as ps (session_id, user_id, question_id)
  values (s.id, q.author_id, q.id)
  on conflict (session_id, user_id) do update set question_id = ps.question_id
  returning * into p;
  for hidden in
    select x.id, x.status from public.questions x
    where x.session_id = s.id and x.author_id = q.author_id and x.status <> 'hidden'
    order by x.created_at
    for update
  loop
    insert into private.paused_questions (pause_id, question_id, status_before)
    values (p.id, hidden.id, hidden.status)
    on conflict (pause_id, question_id) do update set status_before = excluded.status_before;
    update public.questions set status = 'hidden' where id = hidden.id;
  end loop;
  perform private.moderation_broadcast(s.id, 'paused_students', private.paused_list(s.id));
  return private.paused_json(p);
end
$$;

create function public.pause_student(p_question_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions := private.owned_question(p_question_id);
begin
  return private.pause_author(q);
end
$$;

-- Gives back what the pause hid, unless the teacher has changed it since.
create function public.resume_student(p_pause_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p private.paused_students;
  s public.sessions;
  restored integer := 0;
  r record;
begin
  select * into p from private.paused_students where id = p_pause_id for update;
  if not found then
    raise exception 'PAUSE_NOT_FOUND';
  end if;
  s := private.owned_session(p.session_id);
  for r in
    select pq.question_id, pq.status_before from private.paused_questions pq
    join public.questions q on q.id = pq.question_id
    where pq.pause_id = p.id and q.status = 'hidden'
    order by q.created_at
  loop
    update public.questions set status = r.status_before where id = r.question_id;
    restored := restored + 1;
  end loop;
  delete from private.paused_students where id = p.id;
  perform private.moderation_broadcast(s.id, 'paused_students', private.paused_list(s.id));
  return jsonb_build_object('id', p.id, 'session_id', s.id, 'restored', restored);
end
$$;

create function public.list_paused_students(p_session_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions;
begin
  select * into s from public.sessions where id = p_session_id;
  if not found or not private.is_retained(s.status, s.closed_at) then
    raise exception 'SESSION_NOT_FOUND';
  end if;
  if s.owner_id is distinct from uid then
    raise exception 'FORBIDDEN';
  end if;
  return private.paused_list(s.id);
end
$$;

-- ---------------------------------------------------------------- the phone remote

create function public.remote_moderate(p_token text, p_question_id uuid, p_action text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  t public.remote_tokens := private.claimed_remote(p_token);
  q public.questions;
begin
  if p_action is null or p_action not in ('show', 'hide', 'pause') then
    raise exception 'INVALID_OPTION';
  end if;
  select * into q from public.questions where id = p_question_id and session_id = t.session_id for update;
  if not found then
    raise exception 'QUESTION_NOT_FOUND';
  end if;
  perform private.count_remote_command(t.id);
  if p_action = 'pause' then
    return private.pause_author(q);
  end if;
  return private.change_status(q.id, case when p_action = 'hide' then 'hidden' else private.shown_status(q) end);
end
$$;

-- ---------------------------------------------------------------- students

create or replace function public.ask_question(p_session_id uuid, p_body text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.participant_session(p_session_id);
  v_body text := coalesce(private.trim_invisible(p_body), '');
  v_address text := private.client_address();
  v_min_chars integer;
  v_max_chars integer;
  v_per_minute integer;
  v_per_class integer;
  v_per_second integer;
  v_address_per_minute integer;
  v_address_per_class integer;
  v_address_count integer;
  v_status text := 'active';
  c private.class_question_counts;
  q public.questions;
begin
  perform private.require_not_paused(s.id, uid);
  select max(l.value) filter (where l.name = 'question_min_chars'),
         max(l.value) filter (where l.name = 'question_max_chars'),
         max(l.value) filter (where l.name = 'questions_per_minute_per_user'),
         max(l.value) filter (where l.name = 'questions_per_session'),
         max(l.value) filter (where l.name = 'questions_per_second_per_session'),
         max(l.value) filter (where l.name = 'questions_per_minute_per_address'),
         max(l.value) filter (where l.name = 'questions_per_address_per_session')
  into v_min_chars, v_max_chars, v_per_minute, v_per_class, v_per_second, v_address_per_minute, v_address_per_class
  from private.limits l;
  -- What can be seen counts, so blank-looking text is as short as empty text.
  if private.visible_length(v_body) < v_min_chars then
    raise exception 'QUESTION_TOO_SHORT';
  end if;
  if char_length(v_body) > v_max_chars then
    raise exception 'QUESTION_TOO_LONG';
  end if;
  -- Looked for in the text as sent: at either end they count as invisible.
  if private.has_direction_controls(p_body) then
    raise exception 'QUESTION_INVALID_CHARACTERS';
  end if;
  if (select count(*) from (
        select 1 from public.questions
        where author_id = uid and created_at > now() - interval '1 minute'
        limit v_per_minute) r)
     >= v_per_minute then
    raise exception 'RATE_LIMITED';
  end if;
  if v_address is not null then
    -- The address's row stays locked until this question commits: questions
    -- from one address in one class are counted one after the other.
    insert into private.class_address_questions as a (session_id, address) values (s.id, v_address)
    on conflict (session_id, address) do update set questions = a.questions
    returning a.questions into v_address_count;
    if v_address_count >= v_address_per_class then
      raise exception 'SESSION_FULL';
    end if;
    if not private.allow_event('ask:' || s.id::text || ':' || v_address, v_address_per_minute,
        interval '1 minute') then
      raise exception 'SESSION_BUSY';
    end if;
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
  if s.review or (s.word_filter and private.has_filtered_word(v_body, s.owner_id)) then
    v_status := 'pending';
  end if;
  insert into public.questions (session_id, author_id, body, status)
  values (s.id, uid, v_body, v_status)
  returning * into q;
  if v_address is not null then
    update private.class_address_questions set questions = questions + 1
    where session_id = s.id and address = v_address;
  end if;
  return private.question_json(q);
end
$$;

create or replace function public.vote_question(p_question_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions;
  s public.sessions;
begin
  select * into q from public.questions where id = p_question_id for update;
  if not found then
    raise exception 'QUESTION_NOT_FOUND';
  end if;
  s := private.participant_session(q.session_id);
  perform private.require_not_paused(s.id, uid);
  if q.status <> 'active' then
    raise exception 'QUESTION_NOT_VOTABLE';
  end if;
  insert into public.question_votes (question_id, user_id) values (q.id, uid)
  on conflict do nothing;
  if not found then
    raise exception 'ALREADY_VOTED';
  end if;
  update public.questions set votes_count = votes_count + 1 where id = q.id
  returning * into q;
  return jsonb_build_object('question_id', q.id, 'votes_count', q.votes_count);
end
$$;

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

create or replace function public.vote_poll(p_poll_id uuid, p_option integer) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p public.polls;
  s public.sessions;
  poll jsonb;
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
  poll := private.poll_json(p.id);
  perform private.broadcast(p.session_id, 'poll_upserted', poll);
  return poll || jsonb_build_object('my_option', p_option);
end
$$;

-- What the caller has voted for and reacted with, and whether they are paused.
create or replace function public.my_votes(p_session_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
begin
  if not private.is_participant(p_session_id) then
    raise exception 'NOT_A_PARTICIPANT';
  end if;
  return jsonb_build_object(
    'votes', (
      select coalesce(jsonb_agg(v.question_id order by v.created_at), '[]'::jsonb)
      from public.question_votes v
      join public.questions q on q.id = v.question_id
      where q.session_id = p_session_id and v.user_id = uid and q.status in ('active', 'answered')),
    'reactions', (
      select coalesce(jsonb_object_agg(m.question_id, m.keys), '{}'::jsonb)
      from (
        select r.question_id, jsonb_agg(r.reaction order by r.reaction) as keys
        from public.question_reactions r
        join public.questions q on q.id = r.question_id
        where q.session_id = p_session_id and r.user_id = uid and q.status in ('active', 'answered')
        group by r.question_id
      ) m),
    'paused', private.is_paused(p_session_id, uid));
end
$$;

revoke all on function private.session_defaults(), private.is_paused(uuid, uuid),
  private.require_not_paused(uuid, uuid), private.moderation_settings(uuid), private.remember_review(uuid, boolean),
  private.filter_word_change(uuid), private.paused_json(private.paused_students), private.paused_list(uuid),
  private.pause_author(public.questions)
  from public, anon, authenticated;
revoke all on function public.get_moderation_settings(), public.set_moderation_defaults(boolean),
  public.set_session_moderation(uuid, boolean, boolean), public.add_filter_word(text),
  public.remove_filter_word(text), public.pause_student(uuid), public.resume_student(uuid),
  public.list_paused_students(uuid), public.remote_moderate(text, uuid, text)
  from public, anon;
grant execute on function public.get_moderation_settings(), public.set_moderation_defaults(boolean),
  public.set_session_moderation(uuid, boolean, boolean), public.add_filter_word(text),
  public.remove_filter_word(text), public.pause_student(uuid), public.resume_student(uuid),
  public.list_paused_students(uuid), public.remote_moderate(text, uuid, text)
  to authenticated;

-- Kinds of poll: single choice (as before), multiple choice, a rating scale and
-- open text, and quiz questions whose correct options stay hidden until the
-- teacher reveals them.
--
-- A student holds one answer per poll (one row in poll_votes) and may change it
-- while the poll is open: a single choice in `option`, a set of choices in
-- `choices`, a rating in `rating`, a short text in `answer`. Polls stored
-- before this read as single choice.
--
-- Every change of a poll's tallies goes out through private.poll_counts_changed,
-- the one place that decides how counts reach the class channel.

insert into private.limits (name, value) values
  ('poll_options_max', 10),
  ('poll_option_max_chars', 120),
  ('poll_text_answer_max_chars', 60),
  ('poll_answers_per_minute_per_user', 30),
  ('poll_answers_per_minute_per_address', 1200),
  ('poll_cloud_entries', 200);

alter table public.polls drop constraint polls_options_check;
alter table public.polls
  add column kind text not null default 'single' check (kind in ('single', 'multiple', 'rating', 'text')),
  add column quiz boolean not null default false,
  -- Indexes into options of the correct answers of a quiz.
  add column correct smallint[],
  add column revealed_at timestamptz,
  add column rating_max smallint check (rating_max in (5, 10)),
  add column low_label text,
  add column high_label text,
  add column closes_at timestamptz,
  add constraint polls_options_count check (cardinality(options) <= 10),
  add constraint polls_kind_shape check (
    case kind
      when 'single' then cardinality(options) >= 2 and rating_max is null
      when 'multiple' then cardinality(options) >= 2 and rating_max is null
      when 'rating' then cardinality(options) = 0 and rating_max is not null and not quiz
      else cardinality(options) = 0 and rating_max is null and not quiz
    end),
  add constraint polls_quiz_correct check (quiz = (correct is not null));

alter table public.poll_votes
  alter column option drop not null,
  add column choices smallint[],
  add column rating smallint check (rating >= 1 and rating <= 10),
  add column answer text check (char_length(answer) between 1 and 60),
  -- The answer's language as the phone reported it: which stop words to leave out.
  add column lang text check (lang ~ '^[a-z]{2,3}$'),
  -- Held back by the word filter until the teacher lets it through.
  add column held boolean not null default false,
  add column updated_at timestamptz not null default now(),
  add constraint poll_votes_one_answer check (
    num_nonnulls(option, choices, rating, answer) = 1);

-- What the teacher took out of an open-text poll's cloud, or let through the
-- filter: a folded word or phrase, or a whole folded answer.
create table private.poll_answer_decisions (
  poll_id uuid not null references public.polls (id) on delete cascade,
  term text not null,
  shown boolean not null,
  primary key (poll_id, term)
);
revoke all on private.poll_answer_decisions from public, anon, authenticated;

-- The folded form that groups equal answers and that decisions name.
create function private.answer_term(p_text text) returns text
language plpgsql immutable set search_path = '' as $$
begin
  return array_to_string(private.word_tokens(private.fold_text(p_text)), ' ');
end
$$;

-- Whether an answer is in the cloud: not removed by the teacher (as a whole or
-- by one of its words or phrases), and not held unless let through.
create function private.answer_shown(p_poll_id uuid, p_answer text, p_held boolean) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  v_term text := private.answer_term(p_answer);
  joined text := ' ' || v_term || ' ';
begin
  if exists (select 1 from private.poll_answer_decisions d
             where d.poll_id = p_poll_id and not d.shown and strpos(joined, ' ' || d.term || ' ') > 0) then
    return false;
  end if;
  return not p_held or exists (
    select 1 from private.poll_answer_decisions d where d.poll_id = p_poll_id and d.shown and d.term = v_term);
end
$$;

-- A quiz's results stay hidden from the class until the teacher reveals them.
create function private.results_hidden(p public.polls) returns boolean
language sql immutable set search_path = '' as $$
  select p.quiz and p.revealed_at is null
$$;

-- A poll as the class sees it, or in full (p_full) as the teacher's report
-- reads it: a quiz's counts, correct options and right answers whether
-- revealed or not.
create function private.poll_json_as(p_poll_id uuid, p_full boolean) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  p public.polls;
  hidden boolean;
  counts jsonb;
  extra jsonb := '{}'::jsonb;
begin
  select * into p from public.polls where id = p_poll_id;
  if not found then
    return null;
  end if;
  hidden := private.results_hidden(p) and not p_full;
  if hidden or p.kind = 'text' then
    counts := '[]'::jsonb;
  elsif p.kind = 'rating' then
    select coalesce(jsonb_agg(coalesce(c.n, 0) order by o.i), '[]'::jsonb) into counts
    from generate_series(1, p.rating_max) as o(i)
    left join (select v.rating, count(*)::int as n from public.poll_votes v
               where v.poll_id = p.id and v.rating is not null group by v.rating) c on c.rating = o.i;
  else
    select coalesce(jsonb_agg(coalesce(c.n, 0) order by o.i), '[]'::jsonb) into counts
    from generate_subscripts(p.options, 1) as o(i)
    left join (
      select x.option, count(*)::int as n
      from public.poll_votes v
      cross join lateral unnest(coalesce(v.choices, array[v.option::smallint])) as x(option)
      where v.poll_id = p.id
      group by x.option
    ) c on c.option = o.i - 1;
  end if;
  if p.kind = 'rating' then
    extra := extra || jsonb_build_object('rating_max', p.rating_max, 'low_label', p.low_label,
      'high_label', p.high_label,
      'mean', (select round(avg(v.rating), 2) from public.poll_votes v where v.poll_id = p.id));
  end if;
  if p.kind = 'text' then
    extra := extra || jsonb_build_object('answers', (
      select coalesce(jsonb_agg(jsonb_build_object('text', a.text, 'count', a.n, 'lang', a.lang)
                                order by a.n desc, a.term), '[]'::jsonb)
      from (
        select private.answer_term(v.answer) as term, mode() within group (order by v.answer) as text, count(*)::int as n,
               mode() within group (order by v.lang) as lang
        from public.poll_votes v
        where v.poll_id = p.id and v.answer is not null and private.answer_shown(p.id, v.answer, v.held)
        group by 1
        order by 3 desc, 1
        limit private.limit_value('poll_cloud_entries')
      ) a));
  end if;
  if p.quiz then
    extra := extra || jsonb_build_object('quiz', true, 'revealed', p.revealed_at is not null,
      'correct', case when hidden then null else to_jsonb(p.correct) end);
    if p_full then
      extra := extra || jsonb_build_object('right', (
        select count(*)::int from public.poll_votes v
        where v.poll_id = p.id
          and (select array_agg(c order by c) from unnest(coalesce(v.choices, array[v.option::smallint])) c)
              = p.correct));
    end if;
  end if;
  if p.closes_at is not null then
    extra := extra || jsonb_build_object('closes_at',
      to_char(p.closes_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
  end if;
  return jsonb_build_object(
      'id', p.id, 'status', p.status, 'question', p.question, 'options', to_jsonb(p.options),
      'counts', counts,
      'total', (select count(*)::int from public.poll_votes v where v.poll_id = p.id),
      'kind', p.kind)
    || jsonb_strip_nulls(extra);
end
$$;

create or replace function private.poll_json(p_poll_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  return private.poll_json_as(p_poll_id, false);
end
$$;

-- The one road of a poll's changed tallies to the class: its next batch of counts.
create function private.poll_counts_changed(p_poll_id uuid) returns void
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

-- A poll whose time limit ran out is closed on the next touch; the teacher's
-- desktop also closes it when its clock gets there.
create function private.close_expired_polls() returns void
language plpgsql security definer set search_path = '' as $$
declare
  expired uuid;
begin
  for expired in select id from public.polls where status = 'open' and closes_at <= now() loop
    perform private.close_poll_row(expired);
  end loop;
end
$$;

-- The caller's own poll, locked for the change that follows.
create function private.owned_poll(p_poll_id uuid) returns public.polls
language plpgsql security definer set search_path = '' as $$
declare
  p public.polls;
begin
  select * into p from public.polls where id = p_poll_id for update;
  if not found then
    raise exception 'POLL_NOT_FOUND';
  end if;
  if not private.is_session_owner(p.session_id) then
    raise exception 'FORBIDDEN';
  end if;
  return p;
end
$$;

drop function public.create_poll(uuid, text, text[]);
create function public.create_poll(p_session_id uuid, p_question text, p_options text[] default null,
  p_kind text default 'single', p_quiz boolean default false, p_correct integer[] default null,
  p_rating_max integer default null, p_low_label text default null, p_high_label text default null,
  p_time_limit integer default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.owned_session(p_session_id);
  v_question text := coalesce(private.trim_text(p_question), '');
  v_kind text := coalesce(p_kind, 'single');
  v_options text[] := '{}';
  v_correct smallint[];
  v_low text := nullif(private.trim_text(p_low_label), '');
  v_high text := nullif(private.trim_text(p_high_label), '');
  open_poll uuid;
  new_id uuid;
begin
  if not private.is_running(s) then
    raise exception 'SESSION_CLOSED';
  end if;
  if v_kind not in ('single', 'multiple', 'rating', 'text') then
    raise exception 'POLL_KIND_INVALID';
  end if;
  if v_question = '' then
    raise exception 'POLL_QUESTION_EMPTY';
  end if;
  if char_length(v_question) > 200 then
    raise exception 'POLL_QUESTION_TOO_LONG';
  end if;
  if v_kind in ('single', 'multiple') then
    select array_agg(private.trim_text(o) order by i) into v_options
    from unnest(p_options) with ordinality as t(o, i);
    if v_options is null or cardinality(v_options) not between 2 and private.limit_value('poll_options_max')
       or exists (select 1 from unnest(v_options) o where coalesce(o, '') = '') then
      raise exception 'POLL_OPTIONS_COUNT';
    end if;
    if exists (select 1 from unnest(v_options) o where char_length(o) > private.limit_value('poll_option_max_chars')) then
      raise exception 'POLL_OPTION_TOO_LONG';
    end if;
    if (select count(distinct lower(o)) from unnest(v_options) o) < cardinality(v_options) then
      raise exception 'POLL_OPTIONS_DUPLICATE';
    end if;
  elsif cardinality(coalesce(p_options, '{}')) > 0 then
    raise exception 'POLL_OPTIONS_COUNT';
  end if;
  if v_kind = 'rating' then
    if p_rating_max is null or p_rating_max not in (5, 10) then
      raise exception 'POLL_RATING_RANGE';
    end if;
    if char_length(v_low) > 40 or char_length(v_high) > 40 then
      raise exception 'POLL_LABEL_TOO_LONG';
    end if;
  elsif p_rating_max is not null or v_low is not null or v_high is not null then
    raise exception 'POLL_RATING_RANGE';
  end if;
  if coalesce(p_quiz, false) then
    if v_kind not in ('single', 'multiple') then
      raise exception 'POLL_QUIZ_KIND';
    end if;
    select array_agg(distinct c order by c) into v_correct from unnest(p_correct) c;
    if v_correct is null or cardinality(v_correct) <> cardinality(p_correct)
       or exists (select 1 from unnest(v_correct) c where c is null or c < 0 or c >= cardinality(v_options))
       or (v_kind = 'single' and cardinality(v_correct) <> 1) then
      raise exception 'POLL_CORRECT_INVALID';
    end if;
  elsif p_correct is not null then
    raise exception 'POLL_CORRECT_INVALID';
  end if;
  if p_time_limit is not null and p_time_limit not between 10 and 3600 then
    raise exception 'POLL_TIME_LIMIT';
  end if;
  for open_poll in select id from public.polls where session_id = s.id and status = 'open' loop
    perform private.close_poll_row(open_poll);
  end loop;
  insert into public.polls (session_id, question, options, kind, quiz, correct, rating_max, low_label, high_label,
                            closes_at)
  values (s.id, v_question, v_options, v_kind, coalesce(p_quiz, false), v_correct,
          case when v_kind = 'rating' then p_rating_max end, v_low, v_high,
          now() + make_interval(secs => p_time_limit))
  returning id into new_id;
  perform private.broadcast(s.id, 'poll_upserted', private.poll_json(new_id));
  return private.teacher_poll_json(new_id);
end
$$;

-- The teacher sees a quiz's correct options before the reveal; the class does not.
create function private.teacher_poll_json(p_poll_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  p public.polls;
  poll jsonb := private.poll_json(p_poll_id);
begin
  select * into p from public.polls where id = p_poll_id;
  if p.quiz then
    poll := poll || jsonb_build_object('correct', to_jsonb(p.correct));
  end if;
  return poll;
end
$$;

create or replace function public.close_poll(p_poll_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p public.polls;
begin
  p := private.owned_poll(p_poll_id);
  perform private.close_poll_row(p.id);
  return private.teacher_poll_json(p.id);
end
$$;

-- Shows a quiz's results with the correct options; answering ends with it.
create function public.reveal_poll(p_poll_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p public.polls;
begin
  p := private.owned_poll(p_poll_id);
  if not p.quiz then
    raise exception 'POLL_NOT_QUIZ';
  end if;
  if p.revealed_at is null then
    update public.polls set revealed_at = now(), status = 'closed', closed_at = coalesce(closed_at, now())
    where id = p.id;
    perform private.broadcast(p.session_id, 'poll_upserted', private.poll_json(p.id));
  end if;
  return private.teacher_poll_json(p.id);
end
$$;

-- The caller's own answer, in the field its kind uses.
create function private.my_answer(p_poll_id uuid, p_user uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v public.poll_votes;
  p public.polls;
  mine jsonb;
begin
  select * into p from public.polls where id = p_poll_id;
  select * into v from public.poll_votes where poll_id = p_poll_id and user_id = p_user;
  mine := jsonb_build_object('my_option', v.option);
  if p.kind = 'multiple' then
    mine := mine || jsonb_build_object('my_options', to_jsonb(v.choices));
  elsif p.kind = 'rating' then
    mine := mine || jsonb_build_object('my_rating', v.rating);
  elsif p.kind = 'text' then
    mine := mine || jsonb_build_object('my_text', v.answer);
  end if;
  if p.quiz and p.revealed_at is not null and v.poll_id is not null then
    mine := mine || jsonb_build_object('my_correct',
      (select array_agg(c order by c) from unnest(coalesce(v.choices, array[v.option::smallint])) c) = p.correct);
  end if;
  return mine;
end
$$;

create or replace function public.get_session_poll(p_session_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.visible_session(p_session_id);
  latest_id uuid;
begin
  select id into latest_id from public.polls
  where session_id = s.id order by created_at desc, id limit 1;
  if latest_id is null then
    return jsonb_build_object('poll', null);
  end if;
  perform private.close_expired_polls();
  if s.owner_id = uid then
    return jsonb_build_object('poll', private.teacher_poll_json(latest_id));
  end if;
  return jsonb_build_object('poll', private.poll_json(latest_id) || private.my_answer(latest_id, uid));
end
$$;

-- Answers or changes the caller's answer to an open poll, in the form of its
-- kind: p_options (one index for single choice, a set for multiple), p_rating
-- or p_text.
create function public.answer_poll(p_poll_id uuid, p_options integer[] default null,
  p_rating integer default null, p_text text default null, p_lang text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p public.polls;
  s public.sessions;
  v_address text := private.client_address();
  v_choices smallint[];
  v_option smallint;
  v_text text;
  v_lang text := lower(left(split_part(coalesce(p_lang, ''), '-', 1), 3));
  v_held boolean := false;
begin
  select * into p from public.polls where id = p_poll_id for update;
  if not found then
    raise exception 'POLL_NOT_FOUND';
  end if;
  if not private.is_participant(p.session_id) then
    raise exception 'NOT_A_PARTICIPANT';
  end if;
  select * into s from public.sessions where id = p.session_id;
  if p.status = 'open' and p.closes_at <= now() then
    perform private.close_poll_row(p.id);
    p.status := 'closed';
  end if;
  if p.status <> 'open' or not private.is_running(s) then
    raise exception 'POLL_CLOSED';
  end if;
  perform private.require_not_paused(s.id, uid);
  if p.kind in ('single', 'multiple') then
    if p_rating is not null or p_text is not null or p_options is null or cardinality(p_options) = 0
       or exists (select 1 from unnest(p_options) o where o is null or o < 0 or o >= cardinality(p.options)) then
      raise exception 'INVALID_OPTION';
    end if;
    if p.kind = 'single' and cardinality(p_options) <> 1 then
      raise exception 'INVALID_OPTION';
    end if;
    select array_agg(distinct o order by o) into v_choices from unnest(p_options) o;
    if cardinality(v_choices) <> cardinality(p_options) then
      raise exception 'POLL_CHOICE_DUPLICATE';
    end if;
    if p.kind = 'single' then
      v_option := v_choices[1];
      v_choices := null;
    end if;
  elsif p.kind = 'rating' then
    if p_options is not null or p_text is not null or p_rating is null or p_rating not between 1 and p.rating_max then
      raise exception 'POLL_RATING_RANGE';
    end if;
  else
    if p_options is not null or p_rating is not null then
      raise exception 'INVALID_OPTION';
    end if;
    v_text := regexp_replace(coalesce(private.trim_invisible(p_text), ''), '\s+', ' ', 'g');
    if private.visible_length(v_text) = 0 then
      raise exception 'POLL_ANSWER_EMPTY';
    end if;
    if char_length(v_text) > private.limit_value('poll_text_answer_max_chars') then
      raise exception 'POLL_ANSWER_TOO_LONG';
    end if;
    if private.has_direction_controls(p_text) then
      raise exception 'QUESTION_INVALID_CHARACTERS';
    end if;
    v_held := s.word_filter and private.has_filtered_word(v_text, s.owner_id);
  end if;
  if not private.allow_event('poll-answer:' || uid::text, private.limit_value('poll_answers_per_minute_per_user'),
      interval '1 minute') then
    raise exception 'RATE_LIMITED';
  end if;
  if v_address is not null and not private.allow_event('poll-answer:' || s.id::text || ':' || v_address,
      private.limit_value('poll_answers_per_minute_per_address'), interval '1 minute') then
    raise exception 'RATE_LIMITED';
  end if;
  insert into public.poll_votes as v (poll_id, user_id, option, choices, rating, answer, lang, held)
  values (p.id, uid, v_option, v_choices, p_rating, v_text, nullif(v_lang, ''), v_held)
  on conflict (poll_id, user_id) do update
    set option = excluded.option, choices = excluded.choices, rating = excluded.rating,
        answer = excluded.answer, lang = excluded.lang, held = excluded.held, updated_at = now()
  where v.option is distinct from excluded.option or v.choices is distinct from excluded.choices
     or v.rating is distinct from excluded.rating or v.answer is distinct from excluded.answer;
  if found then
    perform private.poll_counts_changed(p.id);
  end if;
  return private.poll_json(p.id) || private.my_answer(p.id, uid) || jsonb_build_object('held', v_held);
end
$$;

-- Single choice as old phones send it: one answer, not changed afterwards.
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
  if p.status <> 'open' or not private.is_running(s) or p.closes_at <= now() then
    raise exception 'POLL_CLOSED';
  end if;
  perform private.require_not_paused(s.id, uid);
  if p.kind not in ('single', 'multiple') or p_option is null or p_option < 0
     or p_option >= cardinality(p.options) then
    raise exception 'INVALID_OPTION';
  end if;
  insert into public.poll_votes (poll_id, user_id, option, choices)
  values (p.id, uid, case when p.kind = 'single' then p_option end,
          case when p.kind = 'multiple' then array[p_option::smallint] end)
  on conflict do nothing;
  if not found then
    raise exception 'ALREADY_VOTED';
  end if;
  perform private.poll_counts_changed(p.id);
  return private.poll_json(p.id) || jsonb_build_object('my_option', p_option);
end
$$;

-- The teacher's view of an open-text poll: every distinct answer with its
-- count, whether the filter held it and whether it is in the cloud.
create function public.get_poll_answers(p_poll_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p public.polls;
begin
  p := private.owned_poll(p_poll_id);
  return (
    select coalesce(jsonb_agg(jsonb_build_object('text', a.text, 'count', a.n, 'held', a.held, 'shown', a.shown)
                              order by a.n desc, a.term), '[]'::jsonb)
    from (
      select private.answer_term(v.answer) as term, mode() within group (order by v.answer) as text, count(*)::int as n,
             bool_or(v.held) as held, bool_or(private.answer_shown(p.id, v.answer, v.held)) as shown
      from public.poll_votes v
      where v.poll_id = p.id and v.answer is not null
      group by 1
    ) a);
end
$$;

-- Takes a word, phrase or answer out of the cloud (p_shown false), or lets a
-- held answer in (true).
create function public.set_poll_answer(p_poll_id uuid, p_text text, p_shown boolean) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p public.polls;
  v_term text := private.answer_term(p_text);
begin
  p := private.owned_poll(p_poll_id);
  if p.kind <> 'text' or p_shown is null then
    raise exception 'INVALID_OPTION';
  end if;
  if v_term = '' or char_length(v_term) > 120 then
    raise exception 'POLL_ANSWER_EMPTY';
  end if;
  insert into private.poll_answer_decisions (poll_id, term, shown) values (p.id, v_term, p_shown)
  on conflict (poll_id, term) do update set shown = excluded.shown;
  perform private.poll_counts_changed(p.id);
  return private.teacher_poll_json(p.id);
end
$$;

revoke all on function private.poll_json_as(uuid, boolean), private.owned_poll(uuid), private.answer_term(text), private.answer_shown(uuid, text, boolean),
  private.results_hidden(public.polls), private.poll_counts_changed(uuid), private.close_expired_polls(),
  private.teacher_poll_json(uuid), private.my_answer(uuid, uuid)
  from public, anon, authenticated;
revoke all on function
  public.create_poll(uuid, text, text[], text, boolean, integer[], integer, text, text, integer),
  public.reveal_poll(uuid), public.answer_poll(uuid, integer[], integer, text, text),
  public.get_poll_answers(uuid), public.set_poll_answer(uuid, text, boolean)
  from public, anon;
grant execute on function
  public.create_poll(uuid, text, text[], text, boolean, integer[], integer, text, text, integer),
  public.reveal_poll(uuid), public.answer_poll(uuid, integer[], integer, text, text),
  public.get_poll_answers(uuid), public.set_poll_answer(uuid, text, boolean)
  to authenticated;

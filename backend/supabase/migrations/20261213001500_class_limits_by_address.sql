-- A class cannot be filled from one device.
--
-- Accounts cost nothing to make, so limits per account alone do not hold:
-- one phone could make hundreds of accounts, join them all and fill the
-- class's question cap in seconds. The rule here counts by the network
-- address the request came from, within one class:
--   * new participants from one address: at most `joins_per_minute_per_address`
--     a minute (600: a class of 500 behind one school router all join within a
--     minute of seeing the code);
--   * questions from one address: at most `questions_per_minute_per_address` a
--     minute (300: even a class of 500 that is told "everybody ask one now"
--     spreads over a minute or two), answered SESSION_BUSY;
--   * at most `questions_per_address_per_session` (1000, half the class's cap)
--     from one address over the class's life, so that a device on an address
--     of its own can never take the whole cap from everybody else.
-- Students behind one router share these numbers; they are set well above
-- what a whole class does there. Without an address (a call that did not come
-- through the API gateway) only the per-account and per-class limits apply.

insert into private.limits (name, value) values
  ('joins_per_minute_per_address', 600),
  ('questions_per_minute_per_address', 300),
  ('questions_per_address_per_session', 1000);

-- The client's address as the gateway saw it: the platform's edge header when
-- there is one, else the one the local gateway sets from the connection. Both
-- are written by the gateway, never taken from the client.
create function private.client_address() returns text
language plpgsql stable set search_path = '' as $$
declare
  h jsonb;
begin
  h := nullif(current_setting('request.headers', true), '')::jsonb;
  return nullif(left(coalesce(h ->> 'cf-connecting-ip', h ->> 'x-real-ip'), 64), '');
exception when others then
  return null;
end
$$;

-- Questions each address has asked in each class.
create table private.class_address_questions (
  session_id uuid not null references public.sessions (id) on delete cascade,
  address text not null,
  questions integer not null default 0,
  primary key (session_id, address)
);
revoke all on private.class_address_questions from public, anon, authenticated;

create or replace function public.join_session(p_code text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  v_code text := upper(regexp_replace(coalesce(p_code, ''), '[[:space:]-]', '', 'g'));
  v_address text := private.client_address();
  s public.sessions;
begin
  select * into s from public.sessions
  where code = v_code and private.is_retained(status, closed_at)
  order by created_at desc limit 1;
  if not found then
    raise exception 'SESSION_NOT_FOUND';
  end if;
  if not private.is_running(s) then
    raise exception 'SESSION_CLOSED';
  end if;
  if not private.is_participant(s.id) then
    if (select count(*) from public.participants where session_id = s.id)
       >= private.limit_value('participants_per_session') then
      raise exception 'SESSION_FULL';
    end if;
    if v_address is not null and not private.allow_event('join:' || s.id::text || ':' || v_address,
        private.limit_value('joins_per_minute_per_address'), interval '1 minute') then
      raise exception 'RATE_LIMITED';
    end if;
    insert into public.participants (session_id, user_id) values (s.id, uid)
    on conflict do nothing;
  end if;
  return jsonb_build_object('session_id', s.id, 'code', s.code, 'title', s.title, 'status', s.status);
end
$$;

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
  c private.class_question_counts;
  q public.questions;
begin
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
  insert into public.questions (session_id, author_id, body)
  values (s.id, uid, v_body)
  returning * into q;
  if v_address is not null then
    update private.class_address_questions set questions = questions + 1
    where session_id = s.id and address = v_address;
  end if;
  return private.question_json(q);
end
$$;

revoke all on function private.client_address() from public, anon, authenticated;

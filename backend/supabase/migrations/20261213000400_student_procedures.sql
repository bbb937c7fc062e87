-- Procedures of the student web app: join, ask, vote, react, answer polls,
-- and the phone remote.

-- The running class of a participant, or the code that says why not.
create function private.participant_session(p_session_id uuid) returns public.sessions
language plpgsql stable set search_path = '' as $$
declare
  s public.sessions;
begin
  select * into s from public.sessions where id = p_session_id;
  if not found or not private.is_participant(p_session_id) then
    raise exception 'NOT_A_PARTICIPANT';
  end if;
  if not private.is_running(s) then
    raise exception 'SESSION_CLOSED';
  end if;
  return s;
end
$$;

-- Sliding-window limit: records one event and says whether it is within the limit.
create function private.allow_event(p_bucket text, p_max integer, p_window interval) returns boolean
language plpgsql set search_path = '' as $$
begin
  delete from private.rate_events where bucket = p_bucket and at <= clock_timestamp() - p_window;
  if (select count(*) from private.rate_events where bucket = p_bucket) >= p_max then
    return false;
  end if;
  insert into private.rate_events (bucket, at) values (p_bucket, clock_timestamp());
  return true;
end
$$;

create function public.join_session(p_code text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  v_code text := upper(regexp_replace(coalesce(p_code, ''), '[[:space:]-]', '', 'g'));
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
    insert into public.participants (session_id, user_id) values (s.id, uid)
    on conflict do nothing;
  end if;
  return jsonb_build_object('session_id', s.id, 'code', s.code, 'title', s.title, 'status', s.status);
end
$$;

create function public.ask_question(p_session_id uuid, p_body text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.participant_session(p_session_id);
  v_body text := coalesce(private.trim_text(p_body), '');
  q public.questions;
begin
  if char_length(v_body) < private.limit_value('question_min_chars') then
    raise exception 'QUESTION_TOO_SHORT';
  end if;
  if char_length(v_body) > private.limit_value('question_max_chars') then
    raise exception 'QUESTION_TOO_LONG';
  end if;
  if (select count(*) from public.questions
      where author_id = uid and created_at > now() - interval '1 minute')
     >= private.limit_value('questions_per_minute_per_user') then
    raise exception 'RATE_LIMITED';
  end if;
  -- Two students sending the same text at once: one of them gets the duplicate.
  perform pg_advisory_xact_lock(hashtextextended(s.id::text || ':' || lower(v_body), 0));
  if exists (select 1 from public.questions
             where session_id = s.id and lower(body) = lower(v_body) and status <> 'hidden') then
    raise exception 'DUPLICATE_QUESTION';
  end if;
  if (select count(*) from (
        select 1 from public.questions where session_id = s.id
        limit private.limit_value('questions_per_session')) c)
     >= private.limit_value('questions_per_session') then
    raise exception 'SESSION_FULL';
  end if;
  if (select count(*) from (
        select 1 from public.questions
        where session_id = s.id and created_at > clock_timestamp() - interval '1 second'
        limit private.limit_value('questions_per_second_per_session')) c)
     >= private.limit_value('questions_per_second_per_session') then
    raise exception 'SESSION_BUSY';
  end if;
  insert into public.questions (session_id, author_id, body)
  values (s.id, uid, v_body)
  returning * into q;
  return private.question_json(q);
end
$$;

create function public.vote_question(p_question_id uuid) returns jsonb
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

create function public.react_to_question(p_question_id uuid, p_reaction text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions;
  s public.sessions;
  result jsonb;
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
  delete from public.question_reactions
  where question_id = q.id and user_id = uid and reaction = p_reaction;
  if not found then
    insert into public.question_reactions (question_id, user_id, reaction)
    values (q.id, uid, p_reaction);
  end if;
  result := jsonb_build_object('question_id', q.id, 'reactions', private.reactions_json(q.id));
  perform private.broadcast(q.session_id, 'question_reactions', result);
  return result;
end
$$;

create function public.vote_poll(p_poll_id uuid, p_option integer) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p public.polls;
  s public.sessions;
  poll jsonb;
begin
  -- Shared lock: votes run side by side, a close waits for them.
  select * into p from public.polls where id = p_poll_id for share;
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

create function public.my_votes(p_session_id uuid) returns jsonb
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
      where q.session_id = p_session_id and v.user_id = uid and q.status <> 'hidden'),
    'reactions', (
      select coalesce(jsonb_object_agg(m.question_id, m.keys), '{}'::jsonb)
      from (
        select r.question_id, jsonb_agg(r.reaction order by r.reaction) as keys
        from public.question_reactions r
        join public.questions q on q.id = r.question_id
        where q.session_id = p_session_id and r.user_id = uid and q.status <> 'hidden'
        group by r.question_id
      ) m));
end
$$;

create function public.send_remote_command(p_token text, p_command text) returns void
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  v_token text := lower(coalesce(private.trim_text(p_token), ''));
  t public.remote_tokens;
begin
  if v_token !~ '^[0-9a-f]{32}$' then
    raise exception 'REMOTE_NOT_FOUND';
  end if;
  select rt.* into t from public.remote_tokens rt
  join public.sessions s on s.id = rt.session_id
  where rt.token_hash = encode(sha256(convert_to(v_token, 'UTF8')), 'hex')
    and rt.revoked_at is null
    and s.status = 'active' and s.expires_at > now();
  if not found then
    raise exception 'REMOTE_NOT_FOUND';
  end if;
  if p_command is null or p_command not in ('up', 'down', 'open', 'close', 'answer') then
    raise exception 'INVALID_OPTION';
  end if;
  if not private.allow_event('remote:' || t.id::text,
      private.limit_value('remote_commands_per_window'),
      make_interval(secs => private.limit_value('remote_command_window_seconds'))) then
    raise exception 'RATE_LIMITED';
  end if;
  perform realtime.send(jsonb_build_object('command', p_command), 'remote_command',
    'remote:' || t.session_id::text, true);
end
$$;

revoke all on all functions in schema private from public;
grant execute on function private.is_session_owner(uuid), private.is_participant(uuid),
  private.is_retained(text, timestamptz), private.can_receive(text) to authenticated;

revoke all on function public.join_session(text), public.ask_question(uuid, text),
  public.vote_question(uuid), public.react_to_question(uuid, text),
  public.vote_poll(uuid, integer), public.my_votes(uuid),
  public.send_remote_command(text, text)
  from public, anon;
grant execute on function public.join_session(text), public.ask_question(uuid, text),
  public.vote_question(uuid), public.react_to_question(uuid, text),
  public.vote_poll(uuid, integer), public.my_votes(uuid),
  public.send_remote_command(text, text)
  to authenticated;

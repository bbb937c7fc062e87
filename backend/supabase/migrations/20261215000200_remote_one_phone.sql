-- The phone remote can hide and review questions now, so a remote link works
-- on one phone: the first signed-in user that uses the token claims it, and
-- everyone else is refused with REMOTE_CLAIMED. A new link revokes the old one
-- (create_remote_token already does), and with it the old phone's claim.
--
-- The claiming phone may also hear the class's "moderation:<class id>"
-- channel: questions under review, and the question the teacher's desktop has
-- selected, whose text the phone shows (the projector never does).

alter table public.remote_tokens
  add column claimed_by uuid references auth.users (id) on delete set null,
  add column claimed_at timestamptz;

-- The live token the caller holds, claimed for them if nobody has yet.
create function private.claimed_remote(p_token text) returns public.remote_tokens
language plpgsql set search_path = '' as $$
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
    and s.status = 'active' and s.expires_at > now()
  for update of rt;
  if not found then
    raise exception 'REMOTE_NOT_FOUND';
  end if;
  if t.claimed_by is null then
    update public.remote_tokens set claimed_by = uid, claimed_at = now() where id = t.id
    returning * into t;
  elsif t.claimed_by <> uid then
    raise exception 'REMOTE_CLAIMED';
  end if;
  return t;
end
$$;

-- Commands and moderation from one remote share one limit.
create function private.count_remote_command(p_token_id uuid) returns void
language plpgsql set search_path = '' as $$
begin
  if not private.allow_event('remote:' || p_token_id::text,
      private.limit_value('remote_commands_per_window'),
      make_interval(secs => private.limit_value('remote_command_window_seconds'))) then
    raise exception 'RATE_LIMITED';
  end if;
end
$$;

create or replace function public.send_remote_command(p_token text, p_command text) returns void
language plpgsql security definer set search_path = '' as $$
declare
  t public.remote_tokens := private.claimed_remote(p_token);
begin
  if p_command is null or p_command not in ('up', 'down', 'open', 'close', 'answer', 'hide') then
    raise exception 'INVALID_OPTION';
  end if;
  perform private.count_remote_command(t.id);
  perform realtime.send(jsonb_build_object('command', p_command), 'remote_command',
    'remote:' || t.session_id::text, true);
end
$$;

create function public.claim_remote(p_token text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  t public.remote_tokens := private.claimed_remote(p_token);
  s public.sessions;
begin
  select * into s from public.sessions where id = t.session_id;
  return jsonb_build_object('session_id', s.id, 'code', s.code, 'title', s.title);
end
$$;

create function public.remote_pending_questions(p_token text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  t public.remote_tokens := private.claimed_remote(p_token);
begin
  return jsonb_build_object('session_id', t.session_id, 'questions', (
    select coalesce(jsonb_agg(private.question_json(q) order by q.created_at, q.id), '[]'::jsonb)
    from public.questions q where q.session_id = t.session_id and q.status = 'pending'));
end
$$;

-- The desktop tells the teacher's phone which question is selected.
create function public.publish_remote_selection(p_session_id uuid, p_question_id uuid) returns void
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.owned_session(p_session_id);
  q public.questions;
begin
  if not private.is_running(s) then
    raise exception 'SESSION_CLOSED';
  end if;
  if p_question_id is not null then
    select * into q from public.questions where id = p_question_id and session_id = s.id;
    if not found then
      raise exception 'QUESTION_NOT_FOUND';
    end if;
  end if;
  perform private.moderation_broadcast(s.id, 'remote_selection', jsonb_build_object(
    'question', case when q.id is null then null else private.question_json(q) end));
end
$$;

create function private.is_remote_of(p_session_id uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
begin
  return exists (
    select 1 from public.remote_tokens t
    join public.sessions s on s.id = t.session_id
    where t.session_id = p_session_id and t.claimed_by = auth.uid() and t.revoked_at is null
      and s.status = 'active' and s.expires_at > now()
  );
end
$$;

create or replace function private.can_receive(p_topic text) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  sid uuid := private.topic_session_id(p_topic, 'session');
begin
  if sid is not null then
    return private.is_session_owner(sid) or private.is_participant(sid);
  end if;
  sid := private.topic_session_id(p_topic, 'remote');
  if sid is not null then
    return private.is_session_owner(sid);
  end if;
  sid := private.topic_session_id(p_topic, 'moderation');
  if sid is not null then
    return private.is_session_owner(sid) or private.is_remote_of(sid);
  end if;
  return false;
end
$$;

revoke all on function private.claimed_remote(text), private.count_remote_command(uuid), private.is_remote_of(uuid) from public, anon, authenticated;
revoke all on function public.claim_remote(text), public.remote_pending_questions(text),
  public.publish_remote_selection(uuid, uuid) from public, anon;
grant execute on function public.claim_remote(text), public.remote_pending_questions(text),
  public.publish_remote_selection(uuid, uuid) to authenticated;

-- Procedures of the teacher's desktop: classes, polls, reactions, phone remote.
-- Each raises a bare code as its message; the apps turn codes into texts.

create function private.require_user() returns uuid
language plpgsql stable set search_path = '' as $$
declare
  uid uuid := auth.uid();
begin
  if uid is null then
    raise exception 'NOT_AUTHENTICATED';
  end if;
  return uid;
end
$$;

create function private.trim_text(p_text text) returns text
language sql immutable set search_path = '' as $$
  select regexp_replace(p_text, '^[[:space:]]+|[[:space:]]+$', '', 'g')
$$;

create function private.is_running(s public.sessions) returns boolean
language sql stable set search_path = '' as $$
  select s.status = 'active' and s.expires_at > now()
$$;

-- The class with that id as its owner sees it, locked for the caller's change.
create function private.owned_session(p_session_id uuid) returns public.sessions
language plpgsql set search_path = '' as $$
declare
  s public.sessions;
begin
  select * into s from public.sessions where id = p_session_id for update;
  if not found or not private.is_retained(s.status, s.closed_at) then
    raise exception 'SESSION_NOT_FOUND';
  end if;
  if s.owner_id is distinct from auth.uid() then
    raise exception 'FORBIDDEN';
  end if;
  return s;
end
$$;

-- The class as its owner or one of its participants sees it.
create function private.visible_session(p_session_id uuid) returns public.sessions
language plpgsql stable set search_path = '' as $$
declare
  s public.sessions;
begin
  select * into s from public.sessions where id = p_session_id;
  if not found or not private.is_retained(s.status, s.closed_at) then
    raise exception 'SESSION_NOT_FOUND';
  end if;
  if s.owner_id is distinct from auth.uid() and not private.is_participant(s.id) then
    raise exception 'FORBIDDEN';
  end if;
  return s;
end
$$;

-- 4 bits of strong randomness per character (the fixed nibbles of each uuid skipped).
create function private.random_hex(p_length integer) returns text
language plpgsql volatile set search_path = '' as $$
declare
  out text := '';
  u text;
begin
  while length(out) < p_length loop
    u := replace(gen_random_uuid()::text, '-', '');
    out := out || substr(u, 1, 12) || substr(u, 14, 3) || substr(u, 18, 15);
  end loop;
  return substr(out, 1, p_length);
end
$$;

create function private.random_code() returns text
language plpgsql volatile set search_path = '' as $$
declare
  alphabet constant text := 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';
  bytes bytea := uuid_send(gen_random_uuid());
  code text := '';
begin
  for i in 0..5 loop
    code := code || substr(alphabet, get_byte(bytes, i) % length(alphabet) + 1, 1);
  end loop;
  return code;
end
$$;

create function private.close_poll_row(p_poll_id uuid) returns void
language plpgsql set search_path = '' as $$
declare
  sid uuid;
begin
  update public.polls set status = 'closed', closed_at = now()
  where id = p_poll_id and status = 'open'
  returning session_id into sid;
  if found then
    perform private.broadcast(sid, 'poll_upserted', private.poll_json(p_poll_id));
  end if;
end
$$;

create function private.close_session(p_session_id uuid, p_closed_at timestamptz) returns void
language plpgsql set search_path = '' as $$
declare
  open_poll uuid;
begin
  update public.sessions set status = 'closed', closed_at = p_closed_at where id = p_session_id;
  update public.remote_tokens set revoked_at = now()
  where session_id = p_session_id and revoked_at is null;
  for open_poll in select id from public.polls where session_id = p_session_id and status = 'open' loop
    perform private.close_poll_row(open_poll);
  end loop;
  perform private.broadcast(p_session_id, 'session_closed', '{}'::jsonb);
end
$$;

-- Closes classes past their expiry and purges classes past their retention.
create function private.housekeeping() returns void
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
end
$$;

create function public.create_session(p_title text default null) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  v_title text := nullif(private.trim_text(p_title), '');
  s public.sessions;
begin
  if char_length(v_title) > private.limit_value('title_max_chars') then
    raise exception 'TITLE_TOO_LONG';
  end if;
  if (select count(*) from public.sessions
      where owner_id = uid and created_at > now() - interval '1 minute')
     >= private.limit_value('sessions_per_minute') then
    raise exception 'RATE_LIMITED';
  end if;
  -- Expired classes give their codes back.
  perform private.housekeeping();
  for attempt in 1..12 loop
    insert into public.sessions (owner_id, code, title, expires_at)
    values (uid, private.random_code(), v_title,
            now() + make_interval(hours => private.limit_value('session_hours')))
    on conflict (code) where status = 'active' do nothing
    returning * into s;
    if s.id is not null then
      return to_jsonb(s);
    end if;
  end loop;
  raise exception 'CODE_GENERATION_FAILED';
end
$$;

create function public.end_session(p_session_id uuid) returns void
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.owned_session(p_session_id);
begin
  if s.status = 'closed' then
    raise exception 'SESSION_CLOSED';
  end if;
  perform private.close_session(s.id, now());
end
$$;

create function public.create_poll(p_session_id uuid, p_question text, p_options text[])
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.owned_session(p_session_id);
  v_question text := coalesce(private.trim_text(p_question), '');
  v_options text[];
  open_poll uuid;
  new_id uuid;
begin
  if not private.is_running(s) then
    raise exception 'SESSION_CLOSED';
  end if;
  if v_question = '' then
    raise exception 'POLL_QUESTION_EMPTY';
  end if;
  if char_length(v_question) > 200 then
    raise exception 'POLL_QUESTION_TOO_LONG';
  end if;
  select array_agg(private.trim_text(o) order by i) into v_options
  from unnest(p_options) with ordinality as t(o, i);
  if v_options is null or cardinality(v_options) not between 2 and 4
     or exists (select 1 from unnest(v_options) o where coalesce(o, '') = '') then
    raise exception 'POLL_OPTIONS_COUNT';
  end if;
  if exists (select 1 from unnest(v_options) o where char_length(o) > 80) then
    raise exception 'POLL_OPTION_TOO_LONG';
  end if;
  if (select count(distinct lower(o)) from unnest(v_options) o) < cardinality(v_options) then
    raise exception 'POLL_OPTIONS_DUPLICATE';
  end if;
  for open_poll in select id from public.polls where session_id = s.id and status = 'open' loop
    perform private.close_poll_row(open_poll);
  end loop;
  insert into public.polls (session_id, question, options)
  values (s.id, v_question, v_options)
  returning id into new_id;
  perform private.broadcast(s.id, 'poll_upserted', private.poll_json(new_id));
  return private.poll_json(new_id);
end
$$;

create function public.close_poll(p_poll_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  p public.polls;
begin
  select * into p from public.polls where id = p_poll_id for update;
  if not found then
    raise exception 'POLL_NOT_FOUND';
  end if;
  if not private.is_session_owner(p.session_id) then
    raise exception 'FORBIDDEN';
  end if;
  perform private.close_poll_row(p.id);
  return private.poll_json(p.id);
end
$$;

create function public.get_session_poll(p_session_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.visible_session(p_session_id);
  latest_id uuid;
  poll jsonb;
begin
  select id into latest_id from public.polls
  where session_id = s.id order by created_at desc, id limit 1;
  if latest_id is null then
    return jsonb_build_object('poll', null);
  end if;
  poll := private.poll_json(latest_id);
  if s.owner_id is distinct from uid then
    poll := poll || jsonb_build_object('my_option',
      (select v.option from public.poll_votes v where v.poll_id = latest_id and v.user_id = uid));
  end if;
  return jsonb_build_object('poll', poll);
end
$$;

create function public.get_question_reactions(p_session_id uuid) returns jsonb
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
        where q.session_id = s.id and (is_owner or q.status <> 'hidden')
        group by qr.question_id, qr.reaction
      ) r
      group by r.question_id
    ) per_question));
end
$$;

create function public.create_remote_token(p_session_id uuid) returns text
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.owned_session(p_session_id);
  token text := private.random_hex(32);
begin
  if not private.is_running(s) then
    raise exception 'SESSION_CLOSED';
  end if;
  if (select count(*) from public.remote_tokens t
      join public.sessions o on o.id = t.session_id
      where o.owner_id = uid and t.created_at > now() - interval '1 minute')
     >= private.limit_value('remote_tokens_per_minute') then
    raise exception 'RATE_LIMITED';
  end if;
  update public.remote_tokens set revoked_at = now()
  where session_id = s.id and revoked_at is null;
  insert into public.remote_tokens (session_id, token_hash)
  values (s.id, encode(sha256(convert_to(token, 'UTF8')), 'hex'));
  return token;
end
$$;

revoke all on all functions in schema private from public;
grant execute on function private.is_session_owner(uuid), private.is_participant(uuid),
  private.is_retained(text, timestamptz), private.can_receive(text) to authenticated;

revoke all on function public.create_session(text), public.end_session(uuid),
  public.create_poll(uuid, text, text[]), public.close_poll(uuid),
  public.get_session_poll(uuid), public.get_question_reactions(uuid),
  public.create_remote_token(uuid)
  from public, anon;
grant execute on function public.create_session(text), public.end_session(uuid),
  public.create_poll(uuid, text, text[]), public.close_poll(uuid),
  public.get_session_poll(uuid), public.get_question_reactions(uuid),
  public.create_remote_token(uuid)
  to authenticated;

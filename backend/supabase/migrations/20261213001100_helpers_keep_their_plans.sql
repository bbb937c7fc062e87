-- The small helpers become PL/pgSQL with the same names, arguments, results
-- and behaviour. As SQL functions with a fixed search path they are never
-- inlined, and PostgreSQL parsed and planned their bodies again in every
-- transaction that called them: a third of the database's work on each
-- question asked. PL/pgSQL keeps a session's plans from one call to the next.

create or replace function private.limit_value(p_name text) returns integer
language plpgsql stable security definer set search_path = '' as $$
begin
  return (select l.value from private.limits l where l.name = p_name);
end
$$;

create or replace function private.is_session_owner(p_session_id uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
begin
  return exists (
    select 1 from public.sessions s
    where s.id = p_session_id and s.owner_id = auth.uid()
  );
end
$$;

create or replace function private.is_participant(p_session_id uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
begin
  return exists (
    select 1 from public.participants p
    where p.session_id = p_session_id and p.user_id = auth.uid()
  );
end
$$;

create or replace function private.is_retained(p_status text, p_closed_at timestamptz) returns boolean
language plpgsql stable security definer set search_path = '' as $$
begin
  return p_status = 'active'
      or p_closed_at > now() - make_interval(days => private.limit_value('closed_retention_days'));
end
$$;

create or replace function private.trim_text(p_text text) returns text
language plpgsql immutable set search_path = '' as $$
begin
  return regexp_replace(p_text, '^[[:space:]]+|[[:space:]]+$', '', 'g');
end
$$;

create or replace function private.is_running(s public.sessions) returns boolean
language plpgsql stable set search_path = '' as $$
begin
  return s.status = 'active' and s.expires_at > now();
end
$$;

create or replace function private.question_json(q public.questions) returns jsonb
language plpgsql immutable set search_path = '' as $$
begin
  return jsonb_build_object(
    'id', q.id, 'session_id', q.session_id, 'body', q.body, 'status', q.status,
    'votes_count', q.votes_count, 'created_at', q.created_at, 'answered_at', q.answered_at);
end
$$;

create or replace function private.poll_json(p_poll_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  return (
    select jsonb_build_object(
      'id', p.id, 'status', p.status, 'question', p.question, 'options', to_jsonb(p.options),
      'counts', (
        select coalesce(jsonb_agg(coalesce(c.n, 0) order by o.i), '[]'::jsonb)
        from generate_subscripts(p.options, 1) as o(i)
        left join (
          select v.option, count(*)::int as n from public.poll_votes v
          where v.poll_id = p.id group by v.option
        ) c on c.option = o.i - 1
      ),
      'total', (select count(*)::int from public.poll_votes v where v.poll_id = p.id))
    from public.polls p where p.id = p_poll_id);
end
$$;

create or replace function private.reactions_json(p_question_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  return (
    select coalesce(jsonb_object_agg(r.reaction, r.n), '{}'::jsonb)
    from (
      select reaction, count(*)::int as n from public.question_reactions
      where question_id = p_question_id group by reaction
    ) r);
end
$$;

create or replace function private.broadcast(p_session_id uuid, p_event text, p_payload jsonb) returns void
language plpgsql security definer set search_path = '' as $$
begin
  perform realtime.send(p_payload, p_event, 'session:' || p_session_id::text, true);
end
$$;

create or replace function private.topic_session_id(p_topic text, p_prefix text) returns uuid
language plpgsql immutable set search_path = '' as $$
begin
  if p_topic ~ ('^' || p_prefix || ':[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$') then
    return substr(p_topic, length(p_prefix) + 2)::uuid;
  end if;
  return null;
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
  return false;
end
$$;

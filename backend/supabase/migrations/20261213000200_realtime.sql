-- Broadcasts on the private class channels, and who may join them.
--   session:<class id>  the class's owner and participants
--   remote:<class id>   the class's owner only
-- Clients never send on these channels: there is no insert policy.

create function private.question_json(q public.questions) returns jsonb
language sql immutable set search_path = '' as $$
  select jsonb_build_object(
    'id', q.id, 'session_id', q.session_id, 'body', q.body, 'status', q.status,
    'votes_count', q.votes_count, 'created_at', q.created_at, 'answered_at', q.answered_at)
$$;

create function private.poll_json(p_poll_id uuid) returns jsonb
language sql stable security definer set search_path = '' as $$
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
  from public.polls p where p.id = p_poll_id
$$;

create function private.reactions_json(p_question_id uuid) returns jsonb
language sql stable security definer set search_path = '' as $$
  select coalesce(jsonb_object_agg(r.reaction, r.n), '{}'::jsonb)
  from (
    select reaction, count(*)::int as n from public.question_reactions
    where question_id = p_question_id group by reaction
  ) r
$$;

create function private.broadcast(p_session_id uuid, p_event text, p_payload jsonb) returns void
language sql security definer set search_path = '' as $$
  select realtime.send(p_payload, p_event, 'session:' || p_session_id::text, true)
$$;

-- Question changes reach the class channel whatever made them: a procedure,
-- the owner's status update, or an operator.
create function private.questions_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'DELETE' then
    -- A class being purged takes its questions along: nobody is listening.
    if exists (select 1 from public.sessions s where s.id = old.session_id) then
      perform private.broadcast(old.session_id, 'question_deleted', jsonb_build_object('id', old.id));
    end if;
    return old;
  end if;
  if tg_op = 'UPDATE' then
    if (new.body, new.status, new.votes_count, new.answered_at)
       is not distinct from (old.body, old.status, old.votes_count, old.answered_at) then
      return new;
    end if;
    if new.status = 'hidden' then
      -- Students keep no copy of a hidden question; its text is not sent again.
      perform private.broadcast(new.session_id, 'question_upserted', jsonb_build_object(
        'id', new.id, 'session_id', new.session_id, 'status', new.status,
        'answered_at', new.answered_at));
      return new;
    end if;
  end if;
  perform private.broadcast(new.session_id, 'question_upserted', private.question_json(new));
  return new;
end
$$;

create trigger questions_broadcast
  after insert or update or delete on public.questions
  for each row execute function private.questions_broadcast();

-- The class id in a channel name "<prefix>:<uuid>" exactly as broadcasts name it
-- (lower case), or null for any other name.
create function private.topic_session_id(p_topic text, p_prefix text) returns uuid
language sql immutable set search_path = '' as $$
  select case
    when p_topic ~ ('^' || p_prefix || ':[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$')
    then substr(p_topic, length(p_prefix) + 2)::uuid
  end
$$;

create function private.can_receive(p_topic text) returns boolean
language sql stable security definer set search_path = '' as $$
  select coalesce(
    (select private.is_session_owner(sid) or private.is_participant(sid)
     from private.topic_session_id(p_topic, 'session') sid where sid is not null),
    (select private.is_session_owner(sid)
     from private.topic_session_id(p_topic, 'remote') sid where sid is not null),
    false)
$$;

-- realtime.messages belongs to the platform; hosted projects let the migrating
-- role add policies to it. Where that is refused, nothing else here depends on
-- the policy: the class channels stay closed to every client until the table's
-- owner adds it, and the warning says so.
do $$
begin
  create policy quillora_channels_receive on realtime.messages
    for select to authenticated
    using (realtime.messages.extension = 'broadcast' and private.can_receive((select realtime.topic())));
exception when insufficient_privilege then
  raise warning 'policy quillora_channels_receive on realtime.messages not created (%); class channels stay closed until the owner of realtime.messages creates it', sqlerrm;
end
$$;

revoke all on all functions in schema private from public;
grant execute on function private.is_session_owner(uuid), private.is_participant(uuid),
  private.is_retained(text, timestamptz), private.can_receive(text) to authenticated;

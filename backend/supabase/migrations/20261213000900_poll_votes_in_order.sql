-- Poll answers of one poll take turns. Each answer broadcasts the poll's counts
-- as it sees them; answers that ran side by side could each miss the other's
-- row and leave every client on a total below the stored one. With the poll row
-- locked, each answer counts every answer committed before it, and the last
-- broadcast carries the final counts.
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

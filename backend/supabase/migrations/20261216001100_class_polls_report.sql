-- Every poll of a class for its report, oldest first, in full: a quiz's counts
-- and right answers are the teacher's whether revealed or not. Owner only.
create function public.get_class_polls(p_session_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions := private.owned_session(p_session_id);
begin
  return (
    select coalesce(jsonb_agg(private.poll_json_as(p.id, true)
                              || jsonb_build_object('created_at',
                                   to_char(p.created_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'))
                              order by p.created_at, p.id), '[]'::jsonb)
    from public.polls p where p.session_id = s.id);
end
$$;

revoke all on function public.get_class_polls(uuid) from public, anon;
grant execute on function public.get_class_polls(uuid) to authenticated;

-- How long a closed class is kept is each teacher's choice: 1, 7, 30, 90 or
-- 365 days. A teacher who never chose has `closed_retention_days` (30).
--
-- Every class carries the retention of its teacher (`retention_days`) and,
-- once closed, the moment it will be purged (`delete_after`), so that the
-- past-classes list reads both with the class and the upkeep finds what is
-- due by index. Changing the choice moves both for all the teacher's classes.

create function private.retention_choices() returns integer[]
language sql immutable set search_path = '' as $$
  select '{1,7,30,90,365}'::integer[]
$$;

alter table private.teacher_settings
  add column retention_days integer
    check (retention_days = any ('{1,7,30,90,365}'::integer[]));

create function private.retention_days(p_owner uuid) returns integer
language plpgsql stable security definer set search_path = '' as $$
begin
  return coalesce((select t.retention_days from private.teacher_settings t where t.owner_id = p_owner),
                  private.limit_value('closed_retention_days'));
end
$$;

alter table public.sessions
  add column retention_days integer not null default 30,
  add column delete_after timestamptz;

create function private.session_retention() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'INSERT' then
    new.retention_days := private.retention_days(new.owner_id);
  end if;
  new.delete_after := case when new.status = 'closed'
                           then new.closed_at + make_interval(days => new.retention_days) end;
  return new;
end
$$;

create trigger sessions_retention
  before insert or update of status, closed_at, retention_days on public.sessions
  for each row execute function private.session_retention();

update public.sessions s set retention_days = private.retention_days(s.owner_id);
update public.sessions set delete_after = closed_at + make_interval(days => retention_days)
where status = 'closed';

create index sessions_delete_after_idx on public.sessions (delete_after) where status = 'closed';
drop index if exists public.sessions_closed_at_idx;

-- ---------------------------------------------------------------- what clients see

-- No class is kept longer than the longest choice; within it, the class's own
-- `delete_after` decides (policies and the owner's procedures below).
create or replace function private.is_retained(p_status text, p_closed_at timestamptz) returns boolean
language plpgsql stable security definer set search_path = '' as $$
begin
  return p_status = 'active'
      or p_closed_at > now() - make_interval(days => 365);
end
$$;

create function private.is_kept(s public.sessions) returns boolean
language sql stable set search_path = '' as $$
  select s.status = 'active' or s.delete_after > now()
$$;

drop policy sessions_select_owner on public.sessions;
create policy sessions_select_owner on public.sessions
  for select to authenticated
  using (owner_id = (select auth.uid()) and (status = 'active' or delete_after > now()));

drop policy sessions_select_participant on public.sessions;
create policy sessions_select_participant on public.sessions
  for select to authenticated
  using (id = any ((select private.joined_class_ids())::uuid[]) and (status = 'active' or delete_after > now()));

create or replace function private.owned_session(p_session_id uuid) returns public.sessions
language plpgsql set search_path = '' as $$
declare
  s public.sessions;
begin
  select * into s from public.sessions where id = p_session_id for update;
  if not found or not private.is_kept(s) then
    raise exception 'SESSION_NOT_FOUND';
  end if;
  if s.owner_id is distinct from auth.uid() then
    raise exception 'FORBIDDEN';
  end if;
  return s;
end
$$;

create or replace function private.visible_session(p_session_id uuid) returns public.sessions
language plpgsql stable set search_path = '' as $$
declare
  s public.sessions;
begin
  select * into s from public.sessions where id = p_session_id;
  if not found or not private.is_kept(s) then
    raise exception 'SESSION_NOT_FOUND';
  end if;
  if s.owner_id is distinct from auth.uid() and not private.is_participant(s.id) then
    raise exception 'FORBIDDEN';
  end if;
  return s;
end
$$;

-- ---------------------------------------------------------------- the teacher's choice

create function private.retention_settings(p_owner uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  return jsonb_build_object('retention_days', private.retention_days(p_owner),
                            'choices', to_jsonb(private.retention_choices()));
end
$$;

create function public.get_retention() returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
begin
  return private.retention_settings(uid);
end
$$;

-- The new choice applies to the teacher's classes kept now, closed or running:
-- a shorter one lets the next upkeep purge what it no longer keeps.
create function public.set_retention(p_days integer) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
begin
  if p_days is null or not p_days = any (private.retention_choices()) then
    raise exception 'INVALID_RETENTION';
  end if;
  insert into private.teacher_settings as t (owner_id, retention_days) values (uid, p_days)
  on conflict (owner_id) do update set retention_days = excluded.retention_days;
  update public.sessions set retention_days = p_days
  where owner_id = uid and retention_days <> p_days;
  return private.retention_settings(uid);
end
$$;

revoke all on function private.retention_choices(), private.retention_days(uuid), private.session_retention(),
  private.is_kept(public.sessions), private.retention_settings(uuid)
  from public, anon, authenticated;
revoke all on function public.get_retention(), public.set_retention(integer) from public, anon;
grant execute on function public.get_retention(), public.set_retention(integer) to authenticated;

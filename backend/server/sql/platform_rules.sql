-- What a hosted project allows its non-superuser `postgres` role beyond plain
-- PostgreSQL, for a database where migrations run as that role (the deploy
-- check). Run by a superuser after bootstrap.sql; idempotent.
--
-- 1. Policies on realtime.messages: the platform lets `postgres` create, alter
--    and drop them although the table is not its own. For the length of one
--    such command the table is handed to the caller and then handed back, so
--    nothing else about the table (its columns, row security, grants) may be
--    changed, and policies on every other platform table stay refused.
-- 2. Extensions live in schema `extensions`; pg_cron, which the platform puts
--    in pg_catalog, is the one exception. Anything else is refused.
-- 3. When pg_cron is enabled, `postgres` may use its schema.

create schema if not exists platform_rules;
revoke all on schema platform_rules from public;

create table if not exists platform_rules.lent (
  relation regclass primary key,
  owner regrole not null,
  borrower regrole not null,
  acl aclitem[]
);
revoke all on platform_rules.lent from public;

create or replace function platform_rules.lend_messages() returns event_trigger
language plpgsql security definer set search_path = '' as $$
declare
  caller regrole := session_user::regrole;
  owner regrole;
begin
  if (select r.rolsuper from pg_catalog.pg_roles r where r.rolname = session_user) then
    return;
  end if;
  select c.relowner::regrole into owner from pg_catalog.pg_class c where c.oid = 'realtime.messages'::regclass;
  if owner = caller then
    return;
  end if;
  insert into platform_rules.lent (relation, owner, borrower, acl)
  select 'realtime.messages'::regclass, owner, caller, c.relacl
  from pg_catalog.pg_class c where c.oid = 'realtime.messages'::regclass
  on conflict (relation) do nothing;
  execute format('alter table realtime.messages owner to %I', caller::text);
end
$$;

create or replace function platform_rules.take_back() returns event_trigger
language plpgsql security definer set search_path = '' as $$
declare
  l record;
  g record;
begin
  for l in delete from platform_rules.lent returning relation, owner, borrower, acl loop
    execute format('alter table %s owner to %I', l.relation, l.owner::text);
    -- A change of owner moves the borrower's own grants to the owner: give them back.
    for g in
      select a.privilege_type, a.is_grantable from pg_catalog.aclexplode(l.acl) a
      where a.grantee = l.borrower::oid
    loop
      execute format('grant %s on table %s to %I%s', g.privilege_type, l.relation, l.borrower::text,
        case when g.is_grantable then ' with grant option' else '' end);
    end loop;
  end loop;
end
$$;

create or replace function platform_rules.check_extension() returns event_trigger
language plpgsql security definer set search_path = '' as $$
declare
  e record;
begin
  for e in
    select x.extname, x.extnamespace::regnamespace::text as schema
    from pg_catalog.pg_event_trigger_ddl_commands() c
    join pg_catalog.pg_extension x on x.oid = c.objid
    where c.classid = 'pg_catalog.pg_extension'::regclass
  loop
    if e.schema <> 'extensions' and not (e.extname = 'pg_cron' and e.schema = 'pg_catalog') then
      raise exception 'extension % must be created in schema extensions, not %', e.extname, e.schema;
    end if;
  end loop;
end
$$;

create or replace function platform_rules.open_cron() returns event_trigger
language plpgsql security definer set search_path = '' as $$
begin
  if exists (select 1 from pg_catalog.pg_event_trigger_ddl_commands() c
             join pg_catalog.pg_extension x on x.oid = c.objid
             where c.classid = 'pg_catalog.pg_extension'::regclass and x.extname = 'pg_cron') then
    grant usage on schema cron to postgres;
    grant all on all tables in schema cron to postgres;
  end if;
end
$$;

drop event trigger if exists platform_rules_lend_messages;
drop event trigger if exists platform_rules_take_back;
drop event trigger if exists platform_rules_check_extension;
drop event trigger if exists platform_rules_open_cron;
create event trigger platform_rules_lend_messages on ddl_command_start
  when tag in ('CREATE POLICY', 'ALTER POLICY', 'DROP POLICY')
  execute function platform_rules.lend_messages();
create event trigger platform_rules_take_back on ddl_command_end
  when tag in ('CREATE POLICY', 'ALTER POLICY', 'DROP POLICY')
  execute function platform_rules.take_back();
create event trigger platform_rules_check_extension on ddl_command_end
  when tag in ('CREATE EXTENSION', 'ALTER EXTENSION')
  execute function platform_rules.check_extension();
create event trigger platform_rules_open_cron on ddl_command_end
  when tag in ('CREATE EXTENSION')
  execute function platform_rules.open_cron();

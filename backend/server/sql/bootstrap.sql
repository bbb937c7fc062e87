-- Platform objects that a hosted project already has and the local backend
-- must provide before the migrations run, made as much like the platform's as
-- one cluster allows, so that what would fail or go missing there fails or
-- goes missing here too. Run by a superuser at every start; idempotent, and
-- brings a database made by an earlier version of this file up to date.

-- ---------------------------------------------------------------- roles

-- The API roles inherit what is granted to them. `postgres` is the role that
-- migrations run as on the platform, where it is not a superuser; a cluster
-- whose own superuser is named postgres keeps it as it is.
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'postgres') then
    create role postgres login createrole createdb replication bypassrls;
  end if;
end
$$;
alter role anon inherit;
alter role authenticated inherit;
alter role service_role inherit;

-- The migrating role creates schemas and the project's objects in public;
-- what it creates in public is open to the API roles until the migration
-- says otherwise.
do $$
begin
  execute format('grant create, connect, temporary on database %I to postgres', current_database());
end
$$;
grant usage, create on schema public to postgres;
grant usage on schema public to anon, authenticated, service_role;
alter default privileges for role postgres in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges for role postgres in schema public grant all on functions to anon, authenticated, service_role;
alter default privileges for role postgres in schema public grant all on sequences to anon, authenticated, service_role;

-- ---------------------------------------------------------------- extensions

create schema if not exists extensions;
grant usage on schema extensions to anon, authenticated, service_role, postgres;
do $$
begin
  if exists (select 1 from pg_extension e where e.extname = 'pgcrypto'
             and e.extnamespace <> 'extensions'::regnamespace) then
    alter extension pgcrypto set schema extensions;
  end if;
end
$$;
create extension if not exists pgcrypto with schema extensions;

-- ---------------------------------------------------------------- auth

create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role, postgres;

create table if not exists auth.users (
  id uuid primary key default gen_random_uuid(),
  aud text not null default 'authenticated',
  role text not null default 'authenticated',
  is_anonymous boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  last_sign_in_at timestamptz
);

create table if not exists auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  revoked_at timestamptz
);

create table if not exists auth.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null references auth.sessions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  revoked boolean not null default false,
  created_at timestamptz not null default now()
);
create index if not exists refresh_tokens_session_idx on auth.refresh_tokens (session_id);
-- Migrations may reference users (foreign keys) and read them.
grant references, select on auth.users to postgres;

-- The gateway sets request.jwt.claims (the verified token's claims) and
-- request.jwt.claim.sub per request. Without claims these answer null.
create or replace function auth.jwt() returns jsonb
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')
  )::jsonb
$$;

create or replace function auth.uid() returns uuid
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub'
  )::uuid
$$;

create or replace function auth.role() returns text
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.role', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role'
  )::text
$$;

grant execute on function auth.jwt(), auth.uid(), auth.role() to anon, authenticated, service_role, postgres;

-- ---------------------------------------------------------------- realtime

create schema if not exists realtime;
grant usage on schema realtime to anon, authenticated, service_role, postgres;

-- Broadcasts, partitioned by day of insertion. A row whose day has no
-- partition cannot be stored: the realtime service keeps partitions for the
-- days around today (local_platform.keep_message_partitions below).
do $$
declare
  kept text[] := '{}';
  p record;
begin
  if exists (select 1 from pg_class c where c.oid = to_regclass('realtime.messages') and c.relkind = 'r') then
    -- An earlier, unpartitioned table: its rows are transient, its policies are the migrations'.
    for p in select * from pg_policies where schemaname = 'realtime' and tablename = 'messages' loop
      kept := kept || format('create policy %I on realtime.messages as %s for %s to %s%s%s',
        p.policyname, p.permissive, p.cmd,
        (select string_agg(case when r = 'public' then 'public' else quote_ident(r) end, ', ') from unnest(p.roles) r),
        case when p.qual is not null then ' using (' || p.qual || ')' else '' end,
        case when p.with_check is not null then ' with check (' || p.with_check || ')' else '' end);
    end loop;
    drop table realtime.messages;
  end if;
  if to_regclass('realtime.messages') is null then
    create table realtime.messages (
      topic text not null,
      extension text not null,
      payload jsonb,
      event text,
      private boolean default false,
      updated_at timestamp without time zone not null default now(),
      inserted_at timestamp without time zone not null default now(),
      id uuid not null default gen_random_uuid(),
      primary key (id, inserted_at)
    ) partition by range (inserted_at);
    alter table realtime.messages enable row level security;
    for i in 1 .. coalesce(array_length(kept, 1), 0) loop
      execute kept[i];
    end loop;
  end if;
end
$$;
grant select, insert, update, delete on realtime.messages to postgres, service_role;
grant select, insert on realtime.messages to anon, authenticated;

-- The topic whose join is being authorised; set by the gateway per check.
create or replace function realtime.topic() returns text
language sql stable as $$
  select nullif(current_setting('realtime.topic', true), '')
$$;
grant execute on function realtime.topic() to anon, authenticated, service_role, postgres;

-- Broadcast from the database. Runs with the caller's rights, gives the
-- payload an "id" when it has none, and never fails its caller: whatever goes
-- wrong (no partition for today, no right to insert) becomes a WARNING and the
-- broadcast is lost. The gateway hears of each stored row by NOTIFY and reads
-- it by id after commit.
create or replace function realtime.send(payload jsonb, event text, topic text, private boolean default true)
returns void
language plpgsql as $$
declare
  message_id uuid := gen_random_uuid();
  body jsonb := payload;
begin
  begin
    if jsonb_typeof(body) = 'object' and not body ? 'id' then
      body := body || jsonb_build_object('id', message_id);
    end if;
    insert into realtime.messages (id, topic, extension, event, payload, private)
    values (message_id, send.topic, 'broadcast', send.event, body, send.private);
    perform pg_notify('realtime_broadcast', message_id::text);
  exception when others then
    raise warning 'realtime.send: broadcast % on % not stored: %', send.event, send.topic, sqlerrm;
  end;
end
$$;
grant execute on function realtime.send(jsonb, text, text, boolean) to public;

-- ---------------------------------------------------------------- upkeep

-- What the platform's own services do outside SQL, done here by the local
-- backend: daily partitions from yesterday to three days ahead, and none
-- older than three days.
create schema if not exists local_platform;
revoke all on schema local_platform from public;

create or replace function local_platform.keep_message_partitions() returns void
language plpgsql set search_path = '' as $$
declare
  day date;
  part record;
begin
  for day in select d::date from generate_series(current_date - 1, current_date + 3, interval '1 day') d loop
    if to_regclass(format('realtime.messages_%s', to_char(day, 'YYYY_MM_DD'))) is null then
      execute format('create table realtime.%I partition of realtime.messages for values from (%L) to (%L)',
        'messages_' || to_char(day, 'YYYY_MM_DD'), day::timestamp, (day + 1)::timestamp);
    end if;
  end loop;
  for part in
    select c.relname from pg_inherits i
    join pg_class c on c.oid = i.inhrelid
    where i.inhparent = 'realtime.messages'::regclass
      and c.relname ~ '^messages_[0-9]{4}_[0-9]{2}_[0-9]{2}$'
      and to_date(substr(c.relname, 10), 'YYYY_MM_DD') < current_date - 3
  loop
    execute format('drop table realtime.%I', part.relname);
  end loop;
end
$$;
select local_platform.keep_message_partitions();

-- Anonymous student accounts that belong to no class any more, once the last
-- class they were in is gone (its retention over, or deleted by its teacher),
-- as a hosted project's scheduled clean-up of anonymous users does. An
-- account that owns a class or keeps a teacher's settings stays. The marks
-- come from the migrations' purge; before they exist this removes nothing.
create or replace function local_platform.remove_departed_students() returns integer
language plpgsql set search_path = '' as $$
declare
  removed integer;
begin
  if to_regclass('private.departed_students') is null then
    return 0;
  end if;
  delete from auth.users u
  using private.departed_students d
  where u.id = d.user_id and u.is_anonymous
    and not exists (select 1 from public.participants p where p.user_id = u.id)
    and not exists (select 1 from public.sessions s where s.owner_id = u.id)
    and not exists (select 1 from private.teacher_settings t where t.owner_id = u.id)
    and not exists (select 1 from private.teacher_filter_words w where w.owner_id = u.id);
  get diagnostics removed = row_count;
  return removed;
end
$$;

-- What the local backend's timer runs: the project's own upkeep, then the
-- platform's clean-up of the accounts it leaves without a class.
create or replace function local_platform.upkeep() returns void
language plpgsql set search_path = '' as $$
begin
  perform private.housekeeping();
  perform local_platform.remove_departed_students();
end
$$;

-- ---------------------------------------------------------------- migration history

create schema if not exists supabase_migrations;
create table if not exists supabase_migrations.schema_migrations (
  version text primary key,
  statements text[],
  name text
);
alter schema supabase_migrations owner to postgres;
alter table supabase_migrations.schema_migrations owner to postgres;
do $$
begin
  if to_regclass('public.schema_migrations') is not null then
    -- An earlier history kept whole file names.
    insert into supabase_migrations.schema_migrations (version, name)
    select split_part(version, '_', 1), regexp_replace(substr(version, strpos(version, '_') + 1), '\.sql$', '')
    from public.schema_migrations
    on conflict (version) do nothing;
    drop table public.schema_migrations;
    -- Its tables were made before the default grants above existed; give the
    -- service role what it has on the platform, as the newer grants would.
    grant all on all tables in schema public to service_role;
    grant all on all sequences in schema public to service_role;
    grant execute on all functions in schema public to service_role;
  end if;
end
$$;

-- Classes, questions, polls, votes, reactions, participants and remote tokens,
-- with the row-level security that keeps each user to their own classes.

create schema if not exists private;
revoke all on schema private from public;
-- Policies run as the caller and call the membership helpers below.
grant usage on schema private to authenticated;

-- Tunable limits; the owner may change them (for example for load tests).
create table private.limits (
  name text primary key,
  value integer not null check (value > 0)
);
insert into private.limits (name, value) values
  ('title_max_chars', 120),
  ('sessions_per_minute', 10),
  ('session_hours', 12),
  ('closed_retention_days', 30),
  ('participants_per_session', 3000),
  ('question_min_chars', 3),
  ('question_max_chars', 280),
  ('questions_per_minute_per_user', 5),
  ('questions_per_session', 2000),
  ('questions_per_second_per_session', 1000),
  ('remote_tokens_per_minute', 10),
  ('remote_commands_per_window', 20),
  ('remote_command_window_seconds', 10);

create function private.limit_value(p_name text) returns integer
language sql stable security definer set search_path = '' as $$
  select l.value from private.limits l where l.name = p_name
$$;

-- Sliding-window counters for rate limits that have no natural table to count.
create table private.rate_events (
  bucket text not null,
  at timestamptz not null default now()
);
create index rate_events_bucket_at_idx on private.rate_events (bucket, at);

-- ---------------------------------------------------------------- tables

create table public.sessions (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  code text not null check (code ~ '^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{6}$'),
  title text,
  status text not null default 'active' check (status in ('active', 'closed')),
  created_at timestamptz not null default now(),
  closed_at timestamptz,
  expires_at timestamptz not null default now() + interval '12 hours',
  check ((status = 'closed') = (closed_at is not null))
);
-- A code identifies one running class at a time.
create unique index sessions_active_code_idx on public.sessions (code) where status = 'active';
create index sessions_code_created_idx on public.sessions (code, created_at desc);
create index sessions_owner_created_idx on public.sessions (owner_id, created_at desc);
create index sessions_closed_at_idx on public.sessions (closed_at) where status = 'closed';
create index sessions_active_expiry_idx on public.sessions (expires_at) where status = 'active';

create table public.participants (
  session_id uuid not null references public.sessions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  joined_at timestamptz not null default now(),
  primary key (session_id, user_id)
);
create index participants_user_idx on public.participants (user_id);

create table public.questions (
  id uuid primary key default gen_random_uuid(),
  session_id uuid not null references public.sessions (id) on delete cascade,
  author_id uuid default auth.uid() references auth.users (id) on delete set null,
  body text not null,
  status text not null default 'active' check (status in ('active', 'answered', 'hidden')),
  votes_count integer not null default 0 check (votes_count >= 0),
  created_at timestamptz not null default now(),
  answered_at timestamptz
);
create index questions_session_created_idx on public.questions (session_id, created_at desc);
create index questions_author_created_idx on public.questions (author_id, created_at desc);
create index questions_session_body_idx on public.questions (session_id, lower(body));

create table public.question_votes (
  question_id uuid not null references public.questions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (question_id, user_id)
);
create index question_votes_user_idx on public.question_votes (user_id);

create table public.question_reactions (
  question_id uuid not null references public.questions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  reaction text not null check (reaction in ('like', 'love', 'laugh', 'wow', 'think')),
  created_at timestamptz not null default now(),
  primary key (question_id, user_id, reaction)
);
create index question_reactions_user_idx on public.question_reactions (user_id);

create table public.polls (
  id uuid primary key default gen_random_uuid(),
  session_id uuid not null references public.sessions (id) on delete cascade,
  question text not null,
  options text[] not null check (cardinality(options) between 2 and 4),
  status text not null default 'open' check (status in ('open', 'closed')),
  created_at timestamptz not null default now(),
  closed_at timestamptz
);
create index polls_session_created_idx on public.polls (session_id, created_at desc);
create unique index polls_one_open_idx on public.polls (session_id) where status = 'open';

create table public.poll_votes (
  poll_id uuid not null references public.polls (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  option integer not null check (option >= 0),
  created_at timestamptz not null default now(),
  primary key (poll_id, user_id)
);
create index poll_votes_user_idx on public.poll_votes (user_id);

create table public.remote_tokens (
  id uuid primary key default gen_random_uuid(),
  session_id uuid not null references public.sessions (id) on delete cascade,
  -- sha256 hex of the token; the token itself is never stored.
  token_hash text not null unique check (token_hash ~ '^[0-9a-f]{64}$'),
  created_at timestamptz not null default now(),
  revoked_at timestamptz
);
create index remote_tokens_session_idx on public.remote_tokens (session_id);

-- ---------------------------------------------------------------- membership

-- Security definer so that policies can ask without recursing into each
-- other's row-level security.
create function private.is_session_owner(p_session_id uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.sessions s
    where s.id = p_session_id and s.owner_id = auth.uid()
  )
$$;

create function private.is_participant(p_session_id uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.participants p
    where p.session_id = p_session_id and p.user_id = auth.uid()
  )
$$;

-- A class that is closed longer than the retention period is gone for clients.
create function private.is_retained(p_status text, p_closed_at timestamptz) returns boolean
language sql stable security definer set search_path = '' as $$
  select p_status = 'active'
      or p_closed_at > now() - make_interval(days => private.limit_value('closed_retention_days'))
$$;

-- ---------------------------------------------------------------- privileges

revoke all on public.sessions, public.participants, public.questions, public.question_votes,
  public.question_reactions, public.polls, public.poll_votes, public.remote_tokens
  from public, anon, authenticated;

grant select on public.sessions to authenticated;
-- The author is left out on purpose: questions are anonymous.
grant select (id, session_id, body, status, votes_count, created_at, answered_at)
  on public.questions to authenticated;
grant update (status) on public.questions to authenticated;

alter table public.sessions enable row level security;
alter table public.participants enable row level security;
alter table public.questions enable row level security;
alter table public.question_votes enable row level security;
alter table public.question_reactions enable row level security;
alter table public.polls enable row level security;
alter table public.poll_votes enable row level security;
alter table public.remote_tokens enable row level security;

create policy sessions_select_owner on public.sessions
  for select to authenticated
  using (owner_id = (select auth.uid()) and private.is_retained(status, closed_at));

create policy sessions_select_participant on public.sessions
  for select to authenticated
  using (private.is_participant(id) and private.is_retained(status, closed_at));

create policy questions_select_owner on public.questions
  for select to authenticated
  using (private.is_session_owner(session_id));

create policy questions_select_participant on public.questions
  for select to authenticated
  using (status <> 'hidden' and private.is_participant(session_id));

create policy questions_update_owner on public.questions
  for update to authenticated
  using (private.is_session_owner(session_id))
  with check (private.is_session_owner(session_id));

-- answered_at follows status; clients send status only.
create function private.questions_answered_at() returns trigger
language plpgsql set search_path = '' as $$
begin
  if new.status <> 'answered' then
    new.answered_at := null;
  elsif old.status = 'answered' then
    new.answered_at := old.answered_at;
  else
    new.answered_at := now();
  end if;
  return new;
end
$$;

create trigger questions_answered_at
  before update of status on public.questions
  for each row execute function private.questions_answered_at();

revoke all on all functions in schema private from public;
grant execute on function private.is_session_owner(uuid), private.is_participant(uuid),
  private.is_retained(text, timestamptz) to authenticated;

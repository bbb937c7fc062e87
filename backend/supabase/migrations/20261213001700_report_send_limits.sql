-- Report e-mails are counted in the database, per account and per address,
-- so that neither fresh accounts nor a restart of the gateway start the count
-- again. A school's teachers share an address; a teacher sends a report or
-- two after each class.

insert into private.limits (name, value) values
  ('report_sends_per_user', 5),
  ('report_sends_per_address', 20),
  ('report_window_minutes', 10);

-- 0 when one more report may go now (and it is counted), else the seconds
-- until it may.
create function private.report_send_wait(p_user uuid, p_address text) returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_window interval := make_interval(mins => private.limit_value('report_window_minutes'));
  v_user text := 'report-user:' || p_user::text;
  v_address text := 'report-address:' || coalesce(p_address, '');
  v_wait numeric := 0;
  b record;
begin
  perform pg_advisory_xact_lock(hashtextextended(v_address, 0));
  perform pg_advisory_xact_lock(hashtextextended(v_user, 0));
  delete from private.rate_events where bucket in (v_user, v_address) and at <= clock_timestamp() - v_window;
  for b in
    select v_user as bucket, private.limit_value('report_sends_per_user') as max
    union all
    select v_address, private.limit_value('report_sends_per_address') where p_address is not null
  loop
    if (select count(*) from private.rate_events e where e.bucket = b.bucket) >= b.max then
      v_wait := greatest(v_wait, extract(epoch from
        (select min(e.at) from private.rate_events e where e.bucket = b.bucket) + v_window - clock_timestamp()));
    end if;
  end loop;
  if v_wait > 0 then
    return greatest(1, ceil(v_wait))::integer;
  end if;
  insert into private.rate_events (bucket, at) values (v_user, clock_timestamp());
  if p_address is not null then
    insert into private.rate_events (bucket, at) values (v_address, clock_timestamp());
  end if;
  return 0;
end
$$;

revoke all on function private.report_send_wait(uuid, text) from public, anon, authenticated;

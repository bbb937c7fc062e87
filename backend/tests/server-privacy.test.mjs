// Deleting a class and the retention through the client library against the
// real server: the student still on the class page hears that it ended, and
// the server's own upkeep purges by each teacher's retention and removes the
// accounts of students whose classes are gone.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { database, insertClass, ownServer, signedIn, until } from './server-support.mjs';

let db;

before(async () => {
  db = await database();
});

after(async () => {
  await db.end();
});

const call = async (sb, name, args) => {
  const { data, error } = await sb.rpc(name, args);
  if (error) throw new Error(error.message);
  return data;
};
const userExists = async (id) => (await db.query('select 1 from auth.users where id = $1', [id])).rows.length === 1;

test('"end and delete": the student on the class page hears the class ended, and the class is gone', async (t) => {
  const teacher = await signedIn();
  const student = await signedIn();
  t.after(() => student.sb.removeAllChannels());
  const session = await call(teacher.sb, 'create_session', { p_title: 'To be deleted' });
  await call(student.sb, 'join_session', { p_code: session.code });
  await call(student.sb, 'ask_question', { p_session_id: session.id, p_body: 'Will this be kept?' });

  const heard = [];
  const statuses = [];
  await student.sb.realtime.setAuth();
  student.sb
    .channel(`session:${session.id}`, { config: { private: true } })
    .on('broadcast', { event: 'session_closed' }, (m) => heard.push(m))
    .subscribe((s) => statuses.push(s));
  await until(() => statuses.includes('SUBSCRIBED'), 'the subscription');

  const refused = await teacher.sb.rpc('delete_class', { p_session_id: session.id });
  assert.equal(refused.error?.message, 'CLASS_RUNNING');
  await call(teacher.sb, 'delete_class', { p_session_id: session.id, p_end: true });
  await until(() => heard.length > 0, 'session_closed on the class channel');
  assert.deepEqual(Object.keys(heard[0].payload), ['id']);

  for (const sb of [teacher.sb, student.sb]) {
    const { data, error } = await sb.from('sessions').select('id').eq('id', session.id);
    assert.equal(error, null);
    assert.deepEqual(data, []);
  }
  const { data: questions } = await teacher.sb.from('questions').select('id').eq('session_id', session.id);
  assert.deepEqual(questions, []);
});

test("the upkeep purges by each teacher's retention and removes the students' accounts left without a class", async (t) => {
  const teacher = await signedIn();
  assert.equal((await call(teacher.sb, 'set_retention', { p_days: 1 })).retention_days, 1);
  const refused = await teacher.sb.rpc('set_retention', { p_days: 14 });
  assert.equal(refused.error?.message, 'INVALID_RETENTION');

  const closedHoursAgo = (hours) =>
    insertClass(db, teacher.user.id, {
      status: 'closed',
      created_at: new Date(Date.now() - (hours + 2) * 3600e3).toISOString(),
      expires_at: new Date(Date.now() - hours * 3600e3).toISOString(),
      closed_at: new Date(Date.now() - hours * 3600e3).toISOString(),
    });
  const past = await closedHoursAgo(25);
  const inside = await closedHoursAgo(23);
  const leaving = await signedIn();
  const staying = await signedIn();
  await db.query('insert into public.participants (session_id, user_id) values ($1, $2), ($1, $3), ($4, $3)', [
    past,
    leaving.user.id,
    staying.user.id,
    inside,
  ]);

  const { data: listed } = await teacher.sb
    .from('sessions')
    .select('id, delete_after, closed_at')
    .eq('status', 'closed');
  assert.deepEqual(
    listed.map((s) => [s.id, Date.parse(s.delete_after) - Date.parse(s.closed_at)]),
    [[inside, 86400e3]],
    'the class past its retention is out of sight at once; the other says when it goes',
  );

  const server = await ownServer({ args: ['--housekeeping-interval=1s'] });
  t.after(() => server.stop());
  const exists = async (id) => (await db.query('select 1 from public.sessions where id = $1', [id])).rows.length === 1;
  await until(async () => !(await exists(past)), 'the class past its retention to be purged', 10000);
  await until(async () => !(await userExists(leaving.user.id)), "the departed student's account to go", 10000);
  assert.equal(await exists(inside), true);
  assert.equal(await userExists(staying.user.id), true);
  assert.equal(await userExists(teacher.user.id), true);
});

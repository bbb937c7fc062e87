import { languageStore } from '@quillora/model/i18n/active';
import { errorMessage, GENERIC_TEXT, OFFLINE_TEXT } from './messages';

describe('error messages', () => {
  it.each([
    ['SESSION_NOT_FOUND', undefined, 'Class not found.'],
    ['SESSION_CLOSED', 'join', 'This class has ended.'],
    ['RATE_LIMITED', 'ask', "You're going too fast. Try again in a few seconds."],
    ['QUESTION_TOO_SHORT', 'ask', 'Your question is too short.'],
    ['QUESTION_TOO_LONG', 'ask', 'Your question is too long.'],
    ['DUPLICATE_QUESTION', 'ask', 'This question has already been asked.'],
    ['SESSION_BUSY', 'ask', 'Lots of questions are coming in right now. Try again shortly.'],
    ['SESSION_FULL', 'ask', 'This class has reached the maximum number of questions.'],
    ['SESSION_FULL', 'join', 'This class is full. Ask your teacher for help.'],
    ['NOT_A_PARTICIPANT', 'vote', 'Please rejoin the class with the code.'],
    ['QUESTION_NOT_VOTABLE', 'vote', 'This question can no longer be voted on.'],
    ['ALREADY_VOTED', 'poll', 'You already voted in this poll.'],
    ['ALREADY_VOTED', 'vote', 'You already voted for this question.'],
    ['POLL_CLOSED', 'poll', 'This poll is closed.'],
    ['INVALID_OPTION', 'poll', 'Choose one of the answers.'],
    ['INVALID_REACTION', 'react', 'Reaction not available.'],
    ['REMOTE_NOT_FOUND', 'remote', 'This remote is not active. Scan the remote QR code again.'],
    ['NOT_AUTHENTICATED', 'load', 'Your session has expired. Please reload the page.'],
    ['RATE_LIMITED', 'join', 'Lots of students are joining from this network right now. Try again in a minute.'],
    ['RATE_LIMITED', 'react', "You're going too fast. Try again in a few seconds."],
    [
      'QUESTION_INVALID_CHARACTERS',
      'ask',
      'Your question contains hidden characters that change the direction of text. Please remove them.',
    ],
    ['TOO_MANY_REQUESTS', 'vote', 'Lots of students are using this network right now. Try again in a moment.'],
    ['database unavailable', 'load', 'The class server is not available right now. Try again in a moment.'],
    ['statement timeout', 'ask', 'The class server took too long to answer. Try again in a moment.'],
  ] as const)('%s during %s reads %j', (code, action, text) => {
    expect(errorMessage({ message: code }, action)).toBe(text);
  });

  it.each([
    [{ message: 'TypeError: Failed to fetch' }, OFFLINE_TEXT],
    [{ message: 'FetchError: network down' }, OFFLINE_TEXT],
    [{ message: 'duplicate key value violates unique constraint' }, GENERIC_TEXT],
    [{ message: 'session_not_found' }, GENERIC_TEXT], // codes are exact, case included
    [{ message: 'toString' }, GENERIC_TEXT], // not a code even though every object has it
    [{}, GENERIC_TEXT],
    [null, GENERIC_TEXT],
    [undefined, GENERIC_TEXT],
    ['SESSION_CLOSED', 'This class has ended.'],
    // A refused sign-in: the reason is in `code`, the message is free text.
    [
      { message: 'Request rate limit reached', code: 'over_request_rate_limit', status: 429 },
      'Too many people joined from this network in the last hour. Ask your teacher to raise the sign-in limit.',
    ],
    [{ message: 'Request rate limit reached', code: 'something_else' }, GENERIC_TEXT],
  ])('%j reads %j', (error, text) => {
    expect(errorMessage(error)).toBe(text);
  });
});

describe('error messages in the page language', () => {
  afterEach(() => languageStore()!.setLocale('en'));

  it.each([
    ['de', { message: 'SESSION_FULL' }, 'join', 'Dieser Kurs ist voll. Bitte deine Lehrkraft um Hilfe.'],
    ['de', { message: 'SESSION_FULL' }, 'ask', 'Dieser Kurs hat die Höchstzahl an Fragen erreicht.'],
    ['de', { message: 'TypeError: Failed to fetch' }, undefined, 'Keine Verbindung. Prüfe dein Netzwerk.'],
    ['ar', { message: 'ALREADY_VOTED' }, 'vote', 'لقد صوّتّ لهذا السؤال من قبل.'],
    [
      'ar',
      { message: 'x', code: 'over_request_rate_limit' },
      undefined,
      'انضم عدد كبير جدًا من الأشخاص من هذه الشبكة خلال الساعة الماضية. اطلب من المعلّم رفع حدّ تسجيل الدخول.',
    ],
    ['ja', { message: 'no such thing' }, undefined, '問題が発生しました。もう一度お試しください。'],
  ] as const)('%s: %j during %s', async (locale, error, action, text) => {
    await languageStore()!.setLocale(locale);
    expect(errorMessage(error, action)).toBe(text);
  });
});

import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText, sendFeedback } from '../bridge';
import { useMounted } from '../useMounted';

const topics: [string, string][] = [
  ['bug', 'Ошибка'],
  ['idea', 'Предложение'],
  ['complaint', 'Жалоба'],
  ['other', 'Другое'],
];

/** The longest message the launcher accepts, in characters. */
export const feedbackMaxLength = 4000;

/** "Отправить" waits for at least five characters besides the white space at the ends. */
export const feedbackReady = (message: string) => message.trim().length >= 5;

// A short message to support with a topic; the player's nick goes with it so
// that support can answer. Every opening starts afresh.
export function FeedbackForm({ nickname, onClose }: { nickname: string; onClose: () => void }) {
  const [topic, setTopic] = useState('bug');
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');
  const [done, setDone] = useState(false);
  const shown = useMounted();
  const field = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (sending || !feedbackReady(message)) return;
    setError('');
    setSending(true);
    try {
      await sendFeedback(topic, message, nickname);
      if (shown.current) setDone(true);
    } catch (reason) {
      if (shown.current) setError(errorText(reason));
    } finally {
      if (shown.current) setSending(false);
    }
  };

  if (done) {
    return (
      <div class="feedback done">
        <p>Спасибо! Сообщение отправлено разработчикам.</p>
        <button type="button" class="primary" onClick={onClose}>Готово</button>
      </div>
    );
  }
  return (
    <form class="feedback" onSubmit={submit}>
      <div class="chips">
        {topics.map(([key, caption]) => (
          <button type="button" key={key} class={key === topic ? 'chip on' : 'chip'} onClick={() => setTopic(key)}>
            {caption}
          </button>
        ))}
      </div>
      <textarea ref={field} rows={5} maxLength={feedbackMaxLength} value={message}
        placeholder="Что случилось или что предложить? Пароль сюда не пишите."
        onInput={(e) => setMessage((e.target as HTMLTextAreaElement).value)} />
      <p class="hint">Ник {nickname} прикрепится к сообщению — так мы сможем ответить.</p>
      {error && <p class="error">{error}</p>}
      <div class="row end">
        <button type="button" class="secondary" onClick={onClose}>Отмена</button>
        <button type="submit" class="primary" disabled={sending || !feedbackReady(message)}>
          {sending ? 'Отправляем…' : 'Отправить'}
        </button>
      </div>
    </form>
  );
}

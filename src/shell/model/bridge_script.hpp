#pragma once

namespace zelvik {

// Placed into the main window's page (by either shell) before its own scripts run: the bridge
// object `window.__ZELVIK__` (commands, event subscription and delivery, window buttons) and
// the handling of drag regions. Answers come back as {"ok":value} or {"err":text}.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__ZELVIK__) return;
  // The page calls the launcher by posting to its own address: one request
  // and its answer per call, no script engine of WebKit's in between (its
  // script messages built one in each process at the first message after
  // 10 s of quiet and tore it down again, 20-60 ms of CPU for every status
  // poll of the main screen). The page's later scripts cannot swap these out.
  const fetchOwn = window.fetch.bind(window);
  const post = (name, body) =>
    fetchOwn('/__zelvik/' + name, { method: 'POST', body, cache: 'no-store' }).then((response) => {
      if (!response.ok) throw new Error('the launcher refused the call: ' + response.status);
      return response;
    });
  // The launcher answers in the order things happened: events queued before
  // an answer go out before it. But WebKit hands a body over in pieces, so a
  // short answer can arrive whole before a long batch of events that began
  // ahead of it. So each answer also waits until the last batch that began
  // before it has been handled.
  let batchHandled = Promise.resolve();
  const invoke = (cmd, args) =>
    post('invoke', JSON.stringify({ cmd, args: args ?? {} }))
      .then((response) => Promise.all([response.text(), batchHandled]))
      .then(([text]) => {
        const answer = JSON.parse(text);
        if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
        return answer.ok;
      });
  const handlers = new Map();
  const emit = (event, payloadText) => {
    let payload;
    try { payload = JSON.parse(payloadText); } catch (e) { console.error(e); return; }
    for (const [id, entry] of handlers) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  };
  // Once anything listens, one request for events stands on their channel. Its
  // answer holds every event since the last one, oldest first; the next request
  // goes out before they are handled. An empty answer means the launcher has
  // dropped this request (a newer page asks now): then this page stops asking.
  let asking = false;
  const ask = () => {
    asking = true;
    post('events', '').then((response) => {
      batchHandled = response.text().then((text) => {
        const batch = JSON.parse(text);
        if (batch.length === 0) {
          asking = false;
          return;
        }
        ask();
        for (const [event, payloadText] of batch) emit(event, payloadText);
      }).catch(() => { asking = false; });
    }, () => { asking = false; });
  };
  const bridge = {
    label: 'main',
    invoke,
    listen: async (event, handler) => {
      if (!asking) ask();
      const id = await invoke('event:listen', { event });
      handlers.set(id, { event, handler });
      return id;
    },
    unlisten: async (event, id) => {
      handlers.delete(id);
      await invoke('event:unlisten', { event, id });
    },
    minimize: () => invoke('window:minimize', {}),
    close: () => invoke('window:close', {}),
  };
  Object.defineProperty(window, '__ZELVIK__', { value: Object.freeze(bridge), writable: false, configurable: false });

  // A press directly on a marked element moves the window once the pointer moves
  // with the button held; a double click there toggles maximising.
  const mark = 'data-zelvik-drag-region';
  const isRegion = (e) => e.button === 0 && e.target instanceof Element && e.target.hasAttribute(mark);
  let armed = false;
  window.addEventListener('mousedown', (e) => { armed = isRegion(e) && e.detail === 1; }, true);
  window.addEventListener('mouseup', () => { armed = false; }, true);
  window.addEventListener('mousemove', (e) => {
    if (!armed || (e.buttons & 1) === 0) return;
    armed = false;
    invoke('window:start_dragging', {}).catch(() => {});
  }, true);
  window.addEventListener('dblclick', (e) => {
    if (isRegion(e)) invoke('window:internal_toggle_maximize', {}).catch(() => {});
  }, true);
})();)JS";

}  // namespace zelvik

// The run's history on the page: going back (one instruction, over a command run, to the
// previous breakpoint), going forward over or out of a command run or to the instruction at the
// editor's cursor, and the timeline, a slider from the first step the history holds to the
// furthest step reached. The worker goes back by executing again from a checkpoint, so the
// machine and the output it shows for a step are a straight run's.
import { setStatus } from './machine_view.js';

const $ = (id) => document.getElementById(id);

/// The controls: the button, its keys (as event.key with Shift, and as the help and
/// aria-keyshortcuts write them), what it does, and when it can be used.
const CONTROLS = [
  { id: 'step-back', key: 'F10', shift: true, keys: 'Shift+F10', does: 'Step back: go back one instruction',
    run: (h) => h.back('step'), needs: 'past' },
  { id: 'back-over', key: 'F7', shift: true, keys: 'Shift+F7',
    does: 'Back over: go back one instruction of this run, over the command runs it started',
    run: (h) => h.back('over'), needs: 'past' },
  { id: 'reverse-continue', key: 'F8', shift: true, keys: 'Shift+F8',
    does: 'Reverse continue: go back to where the run last stopped at a breakpoint',
    run: (h) => h.back('breakpoint'), needs: 'past' },
  { id: 'step-over', key: 'F7', shift: false, keys: 'F7',
    does: 'Step over: execute one instruction, and the whole command run it starts',
    run: (h) => h.forward({ type: 'motion', motion: 'over' }), needs: 'machine' },
  { id: 'step-out', key: 'F11', shift: true, keys: 'Shift+F11',
    does: 'Step out: run until the command run under way has ended',
    run: (h) => h.forward({ type: 'motion', motion: 'out' }), needs: 'run' },
  { id: 'run-to-cursor', key: 'F4', shift: false, keys: 'F4',
    does: 'Run to cursor: run until the instruction at the editor\'s cursor is next',
    run: (h) => h.toCursor(), needs: 'machine' },
];

/// The keys of the history's controls, for the help's list of shortcuts.
export const HISTORY_SHORTCUTS = CONTROLS.map((control) => [control.keys, control.does]);

/// The history's controls. |hooks|: post(message) to the worker; resume(message), which starts a
/// motion forward as Continue starts a run; machine(), what the page holds: {running, dead,
/// loaded, stale}; cursor(), the program position at the editor's cursor (-1: none); say(text),
/// a message to the person.
export function createHistory(hooks) {
  let last = null;         // the last state of the run, while the page holds one
  let wanted = null;       // the step the timeline asks for and the worker has not been sent
  let asking = false;      // a step sent to the worker whose state has not come back
  const timeline = $('timeline');

  /// Whether the person can use the history now: a machine of the editor's text, stopped.
  function usable() {
    const { running, dead, loaded, stale } = hooks.machine();
    return !running && !dead && loaded && !stale && last !== null;
  }

  function sendWanted() {
    if (wanted === null) return;
    asking = true;
    hooks.post({ type: 'goto', step: wanted });
    wanted = null;
  }

  const actions = {
    back(motion) {
      if (usable() && last.steps > 0) hooks.post({ type: 'back', motion });
    },
    forward(motion) {
      if (!hooks.machine().running) hooks.resume(motion);
    },
    toCursor() {
      if (hooks.machine().running) return;
      const position = hooks.cursor();
      if (position < 0) {
        hooks.say('Run to cursor needs an instruction at the cursor or after it on its line.');
        return;
      }
      hooks.resume({ type: 'motion', motion: 'cursor', position });
    },
  };

  for (const control of CONTROLS) {
    const button = $(control.id);
    button.title = `${control.does} (${control.keys})`;
    button.setAttribute('aria-keyshortcuts', control.keys);
    button.addEventListener('click', () => control.run(actions));
  }
  timeline.addEventListener('input', () => {
    if (!usable()) return;
    wanted = Number(timeline.value);
    if (!asking) sendWanted();
  });

  /// Whether |control| can be used where the run stands.
  function available(control) {
    const { running, dead, stale } = hooks.machine();
    if (running || dead) return false;
    if (control.needs === 'machine') return true;
    if (!usable()) return false;
    if (control.needs === 'past') return last.steps > 0;
    return last.runDepth > 0 && last.phase !== 'ended' && !stale;
  }

  function renderTimeline() {
    const on = usable() && last.lastStep > last.firstStep;
    timeline.disabled = !on;
    const first = last ? last.firstStep : 0;
    const end = last ? last.lastStep : 0;
    const step = last ? last.steps : 0;
    timeline.min = String(first);
    timeline.max = String(end);
    // While the person drags it, the slider stays where they hold it.
    if (wanted === null && !asking) timeline.value = String(step);
    timeline.setAttribute('aria-valuetext', `step ${step} of ${first} to ${end}`);
    $('timeline-range').textContent = last ? `${first.toLocaleString('en-US')} to ` +
      `${end.toLocaleString('en-US')}` : '';
  }

  function renderControls() {
    if (!hooks.machine().loaded) {
      last = null;
      wanted = null;
      asking = false;
    }
    for (const control of CONTROLS) $(control.id).disabled = !available(control);
    renderTimeline();
  }

  return {
    /// A state from the worker; one that went back where the history starts says so.
    render(state) {
      last = state;
      if (state.historyStart) {
        setStatus(`history starts at step ${state.firstStep}`, 'waiting');
        document.body.dataset.historyStart = String(state.firstStep);
      } else {
        delete document.body.dataset.historyStart;
      }
      if (asking) {
        asking = false;
        sendWanted();
      }
      renderTimeline();
    },
    renderControls,
    /// Carries out the control whose keys |event| are; false when it is none of them.
    key(event) {
      const control = CONTROLS.find((c) => c.key === event.key && c.shift === event.shiftKey &&
                                           !event.ctrlKey && !event.metaKey);
      if (!control) return false;
      control.run(actions);
      return true;
    },
  };
}

// The engine's flags as the page sees them, kept current by its `state` events.
import { invoke, listen } from './bridge';

// A numbered change: the number grows at each new one, so the page notices repeats.
export interface ChangeNote {
  seq: number;
  label: string;
}

export interface EngineState {
  ready: boolean;
  bound: boolean;
  coffreName: string;
  syncing: boolean;
  reopening: boolean;
  reopenError: string;
  deviceCopyNotice: string; // what became of a device copy that could not be read at start
  pendingFindings: number;
  revision: number;
  lastChange: ChangeNote; // the latest change that can be undone ("Mouvement ajouté"…)
  lastUndo: ChangeNote; // the latest undo, labelled with the change it took back
  canUndo: boolean;
}

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
  mode: 'window' | 'browser';
}

export const engine = $state({
  state: {
    ready: false,
    bound: false,
    coffreName: '',
    syncing: false,
    reopening: false,
    reopenError: '',
    deviceCopyNotice: '',
    pendingFindings: 0,
    revision: 0,
    lastChange: { seq: 0, label: '' },
    lastUndo: { seq: 0, label: '' },
    canUndo: false,
  } as EngineState,
  info: null as AppInfo | null,
  error: '',
});

// An event is always at least as new as the answer to the first query.
let eventSeen = false;
listen('state', (s: EngineState) => {
  eventSeen = true;
  engine.state = s;
});

invoke<EngineState>('state')
  .then((s) => {
    if (!eventSeen) engine.state = s;
  })
  .catch((e) => (engine.error = e.message));

invoke<AppInfo>('appInfo')
  .then((info) => (engine.info = info))
  .catch((e) => (engine.error = e.message));

// The page's only way to the engine: invoke(method, params) → Promise, and events the
// engine pushes (listen). In the window the host's script message handler carries the
// calls; in browser mode (fendix-cli serve) they go over HTTP with the run's token and
// the events arrive as server-sent events. Views never know which.

export class BridgeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'BridgeError';
  }
}

type EventHandler = (payload: any) => void;

interface HostHandler {
  postMessage(message: unknown): Promise<unknown>;
}

function hostHandler(): HostHandler | undefined {
  return (window as any).webkit?.messageHandlers?.fendix;
}

export const mode: 'window' | 'browser' = hostHandler() ? 'window' : 'browser';

const TOKEN_KEY = 'fendix-token';
export const MISSING_TOKEN = "Jeton absent : ouvre l'adresse complète affichée par fendix-cli serve.";

// The token comes in the address's fragment (#token=…), never sent to the server as
// part of a URL; it is kept for this tab's reloads and taken out of the address bar.
function browserToken(): string | null {
  const match = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem(TOKEN_KEY, match[1]);
    history.replaceState(history.state, '', location.pathname + location.search);
  }
  return sessionStorage.getItem(TOKEN_KEY);
}

const token = mode === 'browser' ? browserToken() : null;
const handlers = new Map<string, Set<EventHandler>>();

function deliver(name: string, payload: unknown) {
  for (const h of handlers.get(name) ?? []) {
    try {
      h(payload);
    } catch (e) {
      console.error(`Événement ${name} non traité`, e);
    }
  }
}

export async function invoke<T = unknown>(method: string, params: unknown = null): Promise<T> {
  const host = hostHandler();
  if (host) {
    try {
      return (await host.postMessage({ method, params })) as T;
    } catch (e) {
      throw new BridgeError(e instanceof Error ? e.message : String(e));
    }
  }
  if (!token) throw new BridgeError(MISSING_TOKEN);
  let res: Response;
  try {
    res = await fetch('/api', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Fendix-Token': token },
      body: JSON.stringify({ method, params }),
    });
  } catch {
    throw new BridgeError('Le moteur de Fendix ne répond pas.');
  }
  const body = await res.json().catch(() => ({}));
  if (res.ok) return body.value as T;
  throw new BridgeError(typeof body.message === 'string' ? body.message : `Erreur ${res.status}`);
}

export function listen(name: string, handler: EventHandler): () => void {
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(handler);
  return () => set.delete(handler);
}

if (mode === 'window') {
  window.addEventListener('fendix:event', (e) => {
    const { name, payload } = (e as CustomEvent).detail;
    deliver(name, payload);
  });
} else if (token) {
  const source = new EventSource(`/api/events?token=${encodeURIComponent(token)}`);
  for (const name of ['state', 'theme', 'dialog', 'dialogClosed', 'openUrl']) {
    source.addEventListener(name, (e) => deliver(name, JSON.parse((e as MessageEvent).data)));
  }
}

// Views ask the engine for what they show: `load` runs when the view starts, whenever
// the ledger changes (the engine's revision) and whenever the state it reads before its
// first wait changes. Only the latest answer is applied.
import { engine } from './engine.svelte';

export function follow<T>(load: () => Promise<T>, apply: (value: T) => void) {
  let ticket = 0;
  $effect(() => {
    void engine.state.revision;
    const mine = ++ticket;
    load()
      .then((value) => {
        if (mine === ticket) apply(value);
      })
      .catch((e) => console.error('Vue non chargée', e));
  });
}

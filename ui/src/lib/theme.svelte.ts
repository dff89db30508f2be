// The user's colour theme: "dark" (the default) or "light", stored on this device under
// "coffre-theme". The host marks the root before the first paint, so the attribute
// already holds the stored choice when this module starts.
import { invoke } from './bridge';

export type Theme = 'dark' | 'light';

function applyTheme(theme: Theme) {
  if (theme === 'light') document.documentElement.setAttribute('data-theme', 'light');
  else document.documentElement.removeAttribute('data-theme');
}

class ThemePreference {
  current = $state<Theme>(document.documentElement.getAttribute('data-theme') === 'light' ? 'light' : 'dark');

  async set(theme: Theme) {
    this.current = theme;
    applyTheme(theme);
    try {
      await invoke('themeSet', { theme });
    } catch (e) {
      console.error('Thème non enregistré', e);
    }
  }
}

export const themePreference = new ThemePreference();

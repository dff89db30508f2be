// The four tabs of the main frame, in the order they are listed everywhere.
export type TabId = 'dashboard' | 'saisie' | 'historique' | 'import';

export interface Tab {
  id: TabId;
  label: string;
  short: string;
  icon: string;
}

export const tabs: Tab[] = [
  { id: 'dashboard', label: 'Tableau de bord', short: 'Tableau', icon: 'tiles' },
  { id: 'saisie', label: 'Saisie rapide', short: 'Saisie', icon: 'plus-circle' },
  { id: 'historique', label: 'Historique', short: 'Historique', icon: 'history' },
  { id: 'import', label: 'Contrôle', short: 'Contrôle', icon: 'swap' },
];

export function tabOf(value: unknown): TabId {
  return tabs.some((t) => t.id === value) ? (value as TabId) : 'dashboard';
}

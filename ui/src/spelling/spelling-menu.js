// The main menu's "Spelling" section: checking on or off, and the installed
// dictionaries to check with, several at once. The backend applies both
// settings to the web view; while no dictionary is chosen, it checks in the
// desktop's languages.

import { addMenuSection } from '../app/main-menu.js';
import { errorText, operation } from '../app/shell.js';
import { showToast } from '../app/toast.js';
import { changeSetting, setting } from '../settings/settings.js';

export const CHECK_KEY = 'spelling.check';
export const LANGUAGES_KEY = 'spelling.languages';

// The dictionaries in use, as the backend chooses them: the wanted ones that
// are installed, else those of the desktop's languages.
export function languagesInUse(wanted, installed, fromDesktop) {
  const chosen = (Array.isArray(wanted) ? wanted : []).filter((tag) => installed.includes(tag));
  return chosen.length > 0 ? chosen : fromDesktop;
}

// `inUse` with `tag` switched on or off; null when that would leave none.
export function toggledLanguages(inUse, tag) {
  if (!inUse.includes(tag)) return [...inUse, tag];
  const left = inUse.filter((other) => other !== tag);
  return left.length > 0 ? left : null;
}

function change(key, value) {
  return changeSetting(key, value).catch((error) => showToast(errorText(error)));
}

// The section for the backend's answer to "spelling.dictionaries".
export function spellingSection({ dictionaries = [], fromDesktop = [], package: dictionaryPackage = '' }) {
  if (dictionaries.length === 0) {
    return {
      label: 'Spelling',
      items: [
        { kind: 'note', label: 'No dictionaries installed' },
        { kind: 'note', label: `Install a dictionary package, such as ${dictionaryPackage}, and restart penrill.` },
      ],
    };
  }
  const installed = dictionaries.map((dictionary) => dictionary.tag);
  const inUse = () => languagesInUse(setting(LANGUAGES_KEY, []), installed, fromDesktop);
  return {
    label: 'Spelling',
    items: [
      {
        kind: 'check',
        label: 'Check spelling',
        checked: () => setting(CHECK_KEY, true) !== false,
        watch: [CHECK_KEY],
        run: () => change(CHECK_KEY, setting(CHECK_KEY, true) === false),
      },
      ...dictionaries.map(({ tag, name }) => ({
        kind: 'check',
        label: name,
        checked: () => inUse().includes(tag),
        watch: [LANGUAGES_KEY],
        run: () => {
          const next = toggledLanguages(inUse(), tag);
          if (next === null) {
            showToast('One dictionary stays on; turn off "Check spelling" to check nothing.');
            return undefined;
          }
          return change(LANGUAGES_KEY, next);
        },
      })),
    ],
  };
}

// Asks the backend for the dictionaries and adds the section; without the
// backend's answer the menu goes without it.
export async function addSpellingMenu() {
  try {
    addMenuSection(spellingSection(await operation('spelling.dictionaries')));
  } catch {
    // No spelling service: nothing to offer.
  }
}

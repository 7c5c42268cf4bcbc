// The code blocks' editor: Milkdown's code-block view (CodeMirror with
// Crepe's language picker, copy button and preview), with the keys, setup,
// theme and languages Crepe's CodeMirror feature gives it. Loaded on demand
// by code-blocks.js, in a chunk of its own.

import { defaultKeymap, indentWithTab } from '@codemirror/commands';
import { languages as knownLanguages } from '@codemirror/language-data';
import { oneDark } from '@codemirror/theme-one-dark';
import { keymap } from '@codemirror/view';
import { CodeMirrorBlock } from '@milkdown/components/code-block';
import { basicSetup } from 'codemirror';

import { findMatchesField, withFindMatches } from '../find/code-matches.js';

// The CodeMirror parts of the code-block settings; `config` may give its
// own theme, languages and further extensions.
export function codeMirrorSettings({ theme = oneDark, languages = knownLanguages, extensions = [] } = {}) {
  return {
    extensions: [keymap.of(defaultKeymap.concat(indentWithTab)), basicSetup, theme, findMatchesField, ...extensions],
    languages,
  };
}

// The real views' constructor, reading the settings in `configSlice` as the
// component's own view does.
export function codeBlockViews(configSlice) {
  const loader = languageLoader(configSlice.get().languages);
  // The find bar's matches show in CodeMirror's text too.
  return (node, view, getPos, decorations, inner) =>
    withFindMatches(
      new CodeMirrorBlock(node, view, getPos, loader, configSlice.get(), (watcher) => configSlice.on(watcher)),
      inner,
    );
}

// The languages by name or alias, loaded when a block first shows one.
function languageLoader(languages) {
  const byAlias = new Map();
  for (const language of languages) {
    for (const alias of language.alias) byAlias.set(alias, language);
  }
  return {
    getAll: () => languages.map((language) => ({ name: language.name, alias: language.alias })),
    load(name) {
      const language = byAlias.get(name.toLowerCase());
      if (!language) return Promise.resolve(undefined);
      if (language.support) return Promise.resolve(language.support);
      return language.load();
    },
  };
}

// The code-block settings of Milkdown's code-block component, without the
// component's view. The page's build hands this module to every import of
// the component (Crepe's formula feature adjusts these settings), because
// the component's own module brings its view and with it CodeMirror, which
// the page loads only once a code block needs it (code-blocks.js). The
// settings are the component's own, under its own name.

import { $ctx } from '@milkdown/kit/utils';

export const defaultConfig = {
  extensions: [],
  languages: [],
  expandIcon: '⬇',
  searchIcon: '🔍',
  clearSearchIcon: '⌫',
  searchPlaceholder: 'Search language',
  noResultText: 'No result',
  copyText: 'Copy',
  copyIcon: '📋',
  onCopy: () => {},
  renderLanguage: (language) => language,
  renderPreview: () => null,
  previewToggleButton: (previewOnlyMode) => (previewOnlyMode ? 'Edit' : 'Hide'),
  previewLabel: 'Preview',
  previewLoading: 'Loading...',
};

export const codeBlockConfig = $ctx(defaultConfig, 'codeBlockConfigCtx');

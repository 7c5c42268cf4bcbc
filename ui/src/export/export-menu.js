// The Export list under the toolbar's "Export ▾" button.

// Choices made in the list, kept for the rest of the session.
export const ExportChoices = {
  // The HTML export carries its images inside the file, so that it stands alone.
  embedImages: true,
};

// Connects the button, the outside-click rule and the entries. `runExport`
// receives the chosen entry's data-format value after the list has closed.
export function connectExportMenu(root, runExport) {
  const menu = root.querySelector('.export-menu');
  const button = root.getElementById('btn-export');
  const dropdown = root.getElementById('export-dropdown');
  const embedImages = root.getElementById('export-embed-images');

  embedImages.checked = ExportChoices.embedImages;
  embedImages.addEventListener('change', () => {
    ExportChoices.embedImages = embedImages.checked;
  });

  button.addEventListener('click', () => {
    dropdown.hidden = !dropdown.hidden;
  });

  root.addEventListener('click', (event) => {
    if (!menu.contains(event.target)) dropdown.hidden = true;
  });

  dropdown.addEventListener('click', (event) => {
    const entry = event.target.closest('[data-format]');
    if (!entry || !dropdown.contains(entry)) return;
    dropdown.hidden = true;
    return runExport(entry.dataset.format);
  });
}

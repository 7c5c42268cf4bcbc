// The web view's zoom: steps as browsers take them, the keys and the wheel
// that take them, kept as the setting "view.zoom" (the backend applies it).

import { changeSetting, setting } from './settings.js';
import { showToast } from '../app/toast.js';
import { errorText } from '../app/shell.js';

export const ZOOM_KEY = 'view.zoom';
export const ZOOM_STEPS = [0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3];

// The next step above (direction 1) or below (-1) `zoom`; the end step when
// there is none further. A level between steps moves to the nearest step in
// that direction.
export function nextZoom(zoom, direction) {
  if (direction > 0) return ZOOM_STEPS.find((step) => step > zoom + 1e-6) ?? ZOOM_STEPS.at(-1);
  return ZOOM_STEPS.findLast((step) => step < zoom - 1e-6) ?? ZOOM_STEPS[0];
}

export function zoomPercent(zoom) {
  return `${Math.round(zoom * 100)} %`;
}

// The level last asked for and not yet answered: quick presses step on from
// it rather than from the level the backend has not confirmed yet.
let asked = null;

export function currentZoom() {
  return asked ?? setting(ZOOM_KEY, 1);
}

export function setZoom(zoom) {
  asked = zoom;
  return changeSetting(ZOOM_KEY, zoom)
    .catch((error) => showToast(errorText(error)))
    .finally(() => {
      if (asked === zoom) asked = null;
    });
}

export function stepZoom(direction) {
  return setZoom(nextZoom(currentZoom(), direction));
}

// What a key press asks of the zoom: 1 in, -1 out, 0 back to 100 %, or none.
// "+" and "=" share a key on most layouts, as "-" and "_" do.
export function zoomKeyAction(event) {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  if (['+', '=', 'Add'].includes(event.key) || event.code === 'NumpadAdd') return 1;
  if (['-', '_', 'Subtract'].includes(event.key) || event.code === 'NumpadSubtract') return -1;
  if (event.key === '0' || event.code === 'Numpad0') return 0;
  return null;
}

export function connectZoom(root) {
  root.addEventListener(
    'keydown',
    (event) => {
      const action = zoomKeyAction(event);
      if (action === null) return;
      event.preventDefault();
      event.stopPropagation();
      if (action === 0) setZoom(1);
      else stepZoom(action);
    },
    true,
  );
  root.addEventListener(
    'wheel',
    (event) => {
      if (!event.ctrlKey || event.deltaY === 0) return;
      event.preventDefault();
      stepZoom(event.deltaY < 0 ? 1 : -1);
    },
    { passive: false, capture: true },
  );
}

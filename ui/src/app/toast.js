// The page's one transient message line.

const SHOW_MS = 4000;

let hideTimer = null;

// Shows `message` as plain text for 4 seconds after the latest call.
export function showToast(message) {
  const toast = document.getElementById('toast');
  toast.textContent = String(message);
  toast.hidden = false;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    hideTimer = null;
    toast.hidden = true;
  }, SHOW_MS);
}

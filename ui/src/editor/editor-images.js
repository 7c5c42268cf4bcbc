// Images in the editor. Local addresses (relative to the document's folder,
// absolute paths, file:// URLs) are shown through the shell's read-only image
// scheme while the Markdown keeps the address as written; remote images load
// as they are. Pasted, dropped and uploaded images are written into the
// "assets" folder beside the document and linked as assets/<name>, never as
// a temporary address that would be dead at the next start.
//
// An untitled document has no folder yet: the user is asked to save it first.
// When the save is cancelled the image is not added (it is still where it came
// from) and nothing is written.

import { editorViewCtx } from '@milkdown/kit/core';
import { uploadConfig } from '@milkdown/kit/plugin/upload';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

import { DocumentState } from '../document/document-state.js';
import { errorText, invoke } from '../app/shell.js';
import { showToast } from '../app/toast.js';
import { parentPath } from '../sidebar/path-text.js';

export const IMAGE_SCHEME = 'penrill-image';
// The backend refuses larger images; checked here first so that a huge file is
// never read into the page.
export const MAX_IMAGE_BYTES = 50 * 1024 * 1024;

export const SAVE_FIRST_MESSAGE =
  'Save the document first: its images are kept in an assets folder beside it.';
export const NOT_ADDED_MESSAGE = 'The image was not added: the document has not been saved.';

const ImageContext = {
  // The document whose editor is being built, while a load runs.
  loadingPath: null,
  // Saves the document; set by the page at start-up (the save flow).
  saveDocument: async () => false,
  // "paste" or "drop", for the upload now starting.
  uploadKind: null,
};

export function setSaveDocument(save) {
  ImageContext.saveDocument = save;
}

// Images of a document being loaded resolve against its folder, before the
// document state names it.
export async function withImagesOf(path, load) {
  ImageContext.loadingPath = path;
  try {
    return await load();
  } finally {
    ImageContext.loadingPath = null;
  }
}

function imageDocumentPath() {
  return ImageContext.loadingPath ?? DocumentState.currentPath;
}

// The folder of a document path: "." for a bare name, null for no path.
// A bare name lives in the working folder, as the image scheme reads it.
export function documentFolder(path) {
  if (typeof path !== 'string') return null;
  const parent = parentPath(path);
  return parent === '' ? '.' : parent;
}

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

// The address the page loads for an image written as `src` in the document
// at `documentPath`. Only local addresses go to the image scheme.
export function displayAddress(src, documentPath) {
  if (typeof src !== 'string' || src === '') return src;
  if (SCHEME.test(src) && !/^file:/i.test(src)) return src;
  const dir = documentFolder(documentPath) ?? '';
  return `${IMAGE_SCHEME}://local/?dir=${encodeURIComponent(dir)}&src=${encodeURIComponent(src)}`;
}

export function proxyImageAddress(src) {
  return displayAddress(src, imageDocumentPath());
}

// Local time as YYYYMMDD-HHMMSS.
function timestamp(date) {
  const two = (n) => String(n).padStart(2, '0');
  return (
    `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-` +
    `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`
  );
}

const EXTENSIONS = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/avif': 'avif',
  'image/bmp': 'bmp',
  'image/svg+xml': 'svg',
};

// A pasted image (a screenshot) has no name of its own worth keeping; a
// dropped or uploaded file keeps its name.
export function wantedImageName(file, pasted, now = new Date()) {
  if (!pasted && file.name) return file.name;
  return `image-${timestamp(now)}.${EXTENSIONS[file.type] ?? 'png'}`;
}

// Alt text from the file name: the name without its extension.
export function altFromName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function readAsBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('the image could not be read'));
    reader.readAsDataURL(file);
  });
}

let saveFirst = null;

// The folder the document's images go into; asks to save an untitled
// document first (one question for images arriving together). Null when
// there is still no folder.
async function imageFolder() {
  if (DocumentState.currentPath === null) {
    if (!saveFirst) {
      showToast(SAVE_FIRST_MESSAGE);
      saveFirst = Promise.resolve(ImageContext.saveDocument()).finally(() => {
        saveFirst = null;
      });
    }
    const saved = await saveFirst.catch(() => false);
    if (!saved || DocumentState.currentPath === null) {
      showToast(NOT_ADDED_MESSAGE);
      return null;
    }
  }
  return documentFolder(DocumentState.currentPath);
}

// Writes one image beside the document; its relative address, or null when
// it could not be kept (the reason is shown).
async function keepImage(file, dir, pasted) {
  const name = wantedImageName(file, pasted);
  if (file.size > MAX_IMAGE_BYTES) {
    showToast(
      `Cannot save ${dir}/assets/${name}: the image is larger than the limit of ${MAX_IMAGE_BYTES >> 20} MiB`,
    );
    return null;
  }
  try {
    const data = await readAsBase64(file);
    const chosen = await invoke('save_image', { dir, name, data });
    return { src: `assets/${chosen}`, alt: altFromName(chosen) };
  } catch (error) {
    showToast(errorText(error));
    return null;
  }
}

// Keeps every image among `files`; the addresses of those kept, in order.
export async function keepImages(files, pasted) {
  const images = [...files].filter((file) => file && String(file.type).includes('image'));
  if (images.length === 0) return [];
  const dir = await imageFolder();
  if (dir === null) return [];
  const kept = [];
  for (const file of images) {
    const image = await keepImage(file, dir, pasted);
    if (image) kept.push(image);
  }
  return kept;
}

// Paste and drop: inline image nodes, so that the alt text is written.
async function uploadFiles(files, schema) {
  const pasted = ImageContext.uploadKind === 'paste';
  ImageContext.uploadKind = null;
  const kept = await keepImages(files, pasted);
  return kept.map(({ src, alt }) => schema.nodes.image.create({ src, alt }));
}

// The image block's upload button: its address, or '' to leave the block empty.
async function uploadOne(file) {
  const [kept] = await keepImages([file], false);
  return kept ? kept.src : '';
}

// Options for the editor's construction.
export function imageFeatureConfig() {
  return {
    proxyDomURL: proxyImageAddress,
    onUpload: uploadOne,
  };
}

// The image views take their address from the document's folder when they
// are drawn or updated. When the folder changes under an open document
// (Save As elsewhere), each image gets a decoration naming the new folder:
// a changed decoration makes ProseMirror update the view, which asks for its
// address again, without touching the document or its history.
const imageFolderKey = new PluginKey('penrill-image-folder');
const IMAGE_NODES = new Set(['image', 'image-block']);

const imageFolders = $prose(
  () =>
    new Plugin({
      key: imageFolderKey,
      state: {
        init: () => DecorationSet.empty,
        apply(tr, set) {
          const folder = tr.getMeta(imageFolderKey);
          if (folder === undefined) return set.map(tr.mapping, tr.doc);
          const decorations = [];
          tr.doc.descendants((node, pos) => {
            if (IMAGE_NODES.has(node.type.name)) {
              decorations.push(Decoration.node(pos, pos + node.nodeSize, { 'data-image-folder': folder }));
            }
          });
          return DecorationSet.create(tr.doc, decorations);
        },
      },
      props: {
        decorations: (state) => imageFolderKey.getState(state),
      },
    }),
);

// Shows the images of the editor `crepe` again from the folder of the
// document's current path.
export function showImagesAgain(crepe) {
  const folder = documentFolder(DocumentState.currentPath) ?? '';
  crepe?.editor?.action?.((ctx) => {
    const view = ctx.get(editorViewCtx);
    view.dispatch(view.state.tr.setMeta(imageFolderKey, folder).setMeta('addToHistory', false));
  });
}

// Applies the paste and drop handling to a Crepe editor before it is created.
export function configureImages(crepe) {
  crepe.editor?.use?.(imageFolders);
  crepe.editor?.config?.((ctx) => {
    ctx.update(uploadConfig.key, (previous) => ({
      ...previous,
      uploader: uploadFiles,
      // Called with the event just before the uploader: remember its kind.
      getInsertPos: (event, _ctx, position) => {
        ImageContext.uploadKind = event?.type ?? null;
        return position;
      },
    }));
  });
}

// Every image element the page makes loads lazily, so that a document with
// many images shows its first screen without waiting for the others. The
// editor's image views make their elements with createElement and set the
// address at once, so the attribute must be there from the start.
//
// The web view defers such an image but does not always notice when one that
// was made outside the page comes into view; an observer of our own lets each
// one load as it nears the visible part of the page.
export function makeImagesLazy(doc = globalThis.document) {
  const view = doc?.defaultView;
  const proto = view?.Document?.prototype;
  if (!proto || proto.createElement.lazyImages) return;
  const original = proto.createElement;
  const createElement = function (name, options) {
    const element = original.call(this, name, options);
    if (String(name).toLowerCase() === 'img') element.setAttribute('loading', 'lazy');
    return element;
  };
  createElement.lazyImages = true;
  proto.createElement = createElement;
  if (view.IntersectionObserver && view.MutationObserver) watchLazyImages(doc);
}

const NEAR_VIEW = '1000px 0px';

function lazyImagesIn(node) {
  if (node.nodeType !== 1) return [];
  if (node.tagName === 'IMG') return node.getAttribute('loading') === 'lazy' ? [node] : [];
  return [...node.querySelectorAll('img[loading="lazy"]')];
}

function watchLazyImages(doc) {
  const view = doc.defaultView;
  const near = new view.IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        near.unobserve(entry.target);
        entry.target.setAttribute('loading', 'eager');
      }
    },
    { rootMargin: NEAR_VIEW },
  );
  new view.MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) lazyImagesIn(node).forEach((img) => near.observe(img));
      for (const node of record.removedNodes) lazyImagesIn(node).forEach((img) => near.unobserve(img));
    }
  }).observe(doc.documentElement, { childList: true, subtree: true });
}

// The editor's construction options with the image settings added.
export function withImageOptions(options) {
  return { ...options, featureConfigs: { 'image-block': imageFeatureConfig() } };
}

// A long list read in pieces: the items a piece starts with go on the list
// that the text before it ends with, as they do when the whole text is
// parsed at once.

import { Fragment } from '@milkdown/kit/prose/model';

const LISTS = new Set(['bullet_list', 'ordered_list']);

// Whether `next`, the list a piece starts with, may go on `list`.
export function continuesList(list, next) {
  return Boolean(list && next && LISTS.has(list.type.name) && next.type === list.type);
}

// The items of `next` as items of `list` after its own: an ordered list's
// are numbered on from its start (each piece counts from its own first
// number).
export function itemsAfter(list, next) {
  if (list.type.name !== 'ordered_list') return next.content;
  const start = list.attrs.order ?? 1;
  const items = [];
  next.forEach((item, _, index) => {
    const label = `${start + list.childCount + index}.`;
    items.push(item.attrs.label === label ? item : item.type.create({ ...item.attrs, label }, item.content, item.marks));
  });
  return Fragment.fromArray(items);
}

// The attributes of `list` once `next` goes on it: the whole list is loose
// when either part is, or when a blank line stands between them (`loose`).
export function joinedAttrs(list, next, loose) {
  const spread = Boolean(list.attrs.spread || next.attrs.spread || loose);
  return spread === list.attrs.spread ? list.attrs : { ...list.attrs, spread };
}

// `list` with the items of `next` after its own.
export function joinedList(list, next, loose) {
  return list.type.create(joinedAttrs(list, next, loose), list.content.append(itemsAfter(list, next)), list.marks);
}

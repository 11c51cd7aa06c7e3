// What every live site page (overview, sync) sets up first: its dialogs, its
// texts and language choice, and the access level it shows and keeps.
import { t } from '../lib/i18n.js';
import { $, bindDialogCloseButtons, confirmDialog } from '../lib/dom.js';
import { accessDialog, bindAccessDialog } from '../lib/access-dialog.js';
import { progressDialog } from '../lib/progress-dialog.js';
import { initTexts, bindLanguageSelect } from '../lib/page-common.js';
import { ACCESS_LEVELS } from '../lib/profiles.js';
import { guardClosing } from '../lib/leave-guard.js';
import { loadOpenSite } from './store.js';

/** Sets the page up; |state.access| follows the access dialog, and
 *  |onAccess| runs after each change the dialog makes. Closing the window
 *  with the open project's changes unsaved asks first; the project's pages
 *  share it, so going to one of them does not. Returns the guard, whose
 *  leave() a page change the page makes itself calls first. */
export async function startSitePage(state, onAccess = () => {}) {
  document.body.append(accessDialog({ password: true }), progressDialog(), confirmDialog({ lines: true }));
  await initTexts();
  const guard = guardClosing({
    win: window,
    links: document.querySelectorAll('a[href]:not([href^="#"])'),
    unsaved: () => Boolean(loadOpenSite()?.dirty),
  });
  bindLanguageSelect($('#language'), () => guard.leave());
  bindDialogCloseButtons();
  const showAccess = () => { $('#access-badge').textContent = t(`access.level.${state.access}`); };
  bindAccessDialog((access) => { if (ACCESS_LEVELS.includes(access)) state.access = access; },
    () => { showAccess(); onAccess(); });
  showAccess();
  return guard;
}

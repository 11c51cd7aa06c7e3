// What every live site page (overview, sync) sets up first: its dialogs, its
// texts and language choice, and the access level it shows and keeps.
import { t } from '../lib/i18n.js';
import { $, bindDialogCloseButtons, confirmDialog } from '../lib/dom.js';
import { accessDialog, bindAccessDialog } from '../lib/access-dialog.js';
import { progressDialog } from '../lib/progress-dialog.js';
import { initTexts, bindLanguageSelect } from '../lib/page-common.js';
import { ACCESS_LEVELS } from '../lib/profiles.js';

/** Sets the page up; |state.access| follows the access dialog, and
 *  |onAccess| runs after each change the dialog makes. */
export async function startSitePage(state, onAccess = () => {}) {
  document.body.append(accessDialog({ password: true }), progressDialog(), confirmDialog({ lines: true }));
  await initTexts();
  bindLanguageSelect($('#language'));
  bindDialogCloseButtons();
  const showAccess = () => { $('#access-badge').textContent = t(`access.level.${state.access}`); };
  bindAccessDialog((access) => { if (ACCESS_LEVELS.includes(access)) state.access = access; },
    () => { showAccess(); onAccess(); });
  showAccess();
}

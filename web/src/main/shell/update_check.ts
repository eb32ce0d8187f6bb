import { APP_VERSION } from '../../shared/app_version';
import { compareToolVersions } from '../tools/versions';
import type { ReleaseIndex } from '../tools/releases';
import type { UpdateCheck, UpdateManifest } from '../../shared/answers';

export type { UpdateCheck, UpdateManifest } from '../../shared/answers';

/** The browser preview's answer, built from the release index's `corvane` entry. */
export function previewUpdateCheck(index: ReleaseIndex): UpdateCheck {
  const entry = index.corvane as { version?: string; [k: string]: unknown } | undefined;
  const version = entry?.version ?? APP_VERSION;
  return {
    ok: true,
    manifest: {
      ...(entry ?? {}),
      currentVersion: APP_VERSION,
      version,
      upToDate: compareToolVersions(entry?.version, APP_VERSION) !== 1,
    },
  };
}

/** The footer's check: the manifest, or a failure with the answer's message. */
export async function runUpdateCheck(
  checkUpdate: (() => Promise<UpdateCheck | null>) | null,
  index: ReleaseIndex,
): Promise<UpdateManifest> {
  const answer = checkUpdate ? await checkUpdate() : previewUpdateCheck(index);
  if (!answer || answer.ok !== true) {
    throw new Error(answer && typeof answer.message === 'string' && answer.message ? answer.message : '检查更新失败');
  }
  return answer.manifest ?? {};
}

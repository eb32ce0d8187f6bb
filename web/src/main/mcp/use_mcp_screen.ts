// The MCP screen's state while it is shown: both statuses and forms, the video location and
// update offer, the model lists, and one action at a time behind a busy label.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ImageMcpStatus, McpUpdateInfo, McpWriteResult, VideoMcpStatus } from '../../shared/answers';
import type { CorvaneDesktop } from '../../shared/bridge';
import { failureText } from '../../shared/failure';
import {
  IMAGE_DEFAULTS,
  VIDEO_DEFAULTS,
  handOverRevision,
  imageFormOf,
  locationChanged,
  locationForPick,
  maskSecrets,
  statusLocation,
  upgradeOffered,
  videoFormOf,
  type ImageForm,
  type VideoForm,
} from './mcp_rules';

export type McpBridge = Partial<CorvaneDesktop>;
export type McpView = 'home' | 'video' | 'image';

export interface Notice {
  text: string;
  error: boolean;
}

export const LOAD_FAILED = '部分 MCP 配置读取失败，请进入对应标签重新读取。';

const QUESTIONS = {
  videoReload: '重新读取会放弃尚未保存的修改，继续吗？',
  imageReload: '重新读取会放弃尚未保存的生图修改，继续吗？',
  videoRemove: '移除全局视频 MCP 配置？其他 MCP、已生成的视频和组件文件会保留。',
  imageRemove: '移除全局生图 MCP 配置？视频 MCP、其它 MCP 和已生成图片会保留。',
};

export interface McpDeps {
  bridge: McpBridge | undefined;
  confirm: (question: string) => boolean;
}

export function useMcpScreen({ bridge, confirm }: McpDeps) {
  const [videoStatus, setVideoStatus] = useState<VideoMcpStatus | null>(null);
  const [videoForm, setVideoForm] = useState<VideoForm>({ ...VIDEO_DEFAULTS });
  const [videoChanged, setVideoChanged] = useState(false);
  const [location, setLocation] = useState('');
  const [offer, setOffer] = useState<McpUpdateInfo | null>(null);
  const [videoModels, setVideoModels] = useState<string[] | null>(null);
  const [videoSearch, setVideoSearch] = useState('');
  const [imageStatus, setImageStatus] = useState<ImageMcpStatus | null>(null);
  const [imageForm, setImageForm] = useState<ImageForm>({ ...IMAGE_DEFAULTS });
  const [imageChanged, setImageChanged] = useState(false);
  const [imageModels, setImageModels] = useState<string[] | null>(null);
  const [imageSearch, setImageSearch] = useState('');
  const [busy, setBusy] = useState('');
  const [notice, setNotice] = useState<Notice | null>(null);
  const [view, setView] = useState<McpView>('home');

  // The typed keys as the last render had them: a failure masks them whatever step it ends.
  const typedKeys = useRef<string[]>([]);
  typedKeys.current = [videoForm.apiKey, imageForm.apiKey];
  // A second click can arrive before the busy label has rendered.
  const running = useRef(false);

  const takeVideo = useCallback((status: VideoMcpStatus, refill: boolean) => {
    setVideoStatus(status);
    setLocation(statusLocation(status));
    if (refill) {
      setVideoForm(videoFormOf(status));
      setVideoChanged(false);
    }
  }, []);

  const takeImage = useCallback((status: ImageMcpStatus, refill: boolean) => {
    setImageStatus(status);
    if (refill) {
      setImageForm(imageFormOf(status));
      setImageChanged(false);
      setImageModels(null);
      setImageSearch('');
    }
  }, []);

  const run = useCallback(async (label: string, step: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(label);
    setNotice(null);
    try {
      await step();
    } catch (failure) {
      setNotice({ text: maskSecrets(failureText(failure), typedKeys.current), error: true });
    } finally {
      running.current = false;
      setBusy('');
    }
  }, []);

  // A write of one component's entry: the other one's revision follows the answer.
  const writeVideo = (label: string, write: (revision: string) => Promise<McpWriteResult<VideoMcpStatus>>, done: string) => {
    const sent = videoStatus?.revision ?? '';
    return run(label, async () => {
      const result = await write(sent);
      setImageStatus((other) => handOverRevision(other, sent, result.status.revision));
      takeVideo(result.status, true);
      setNotice({ text: done, error: false });
    });
  };

  const writeImage = (label: string, write: (revision: string) => Promise<McpWriteResult<ImageMcpStatus>>, done: string) => {
    const sent = imageStatus?.revision ?? '';
    return run(label, async () => {
      const result = await write(sent);
      setVideoStatus((other) => handOverRevision(other, sent, result.status.revision));
      takeImage(result.status, true);
      setNotice({ text: done, error: false });
    });
  };

  // Both statuses at once on mount; a failure of either shows one fixed line.
  useEffect(() => {
    if (!bridge?.mcpStatus) return;
    let live = true;
    running.current = true;
    setBusy('读取配置');
    const video = Promise.resolve().then(() => bridge.mcpStatus!());
    const image = bridge.imageMcpStatus ? Promise.resolve().then(() => bridge.imageMcpStatus!()) : Promise.resolve(null);
    Promise.allSettled([video, image]).then(([v, i]) => {
      if (!live) return;
      if (v.status === 'fulfilled' && v.value) takeVideo(v.value, true);
      if (i.status === 'fulfilled' && i.value) takeImage(i.value, true);
      if (v.status === 'rejected' || i.status === 'rejected') setNotice({ text: LOAD_FAILED, error: true });
      running.current = false;
      setBusy('');
    });
    return () => {
      live = false;
      running.current = false;
    };
  }, [bridge, takeVideo, takeImage]);

  const locChanged = locationChanged(location, videoStatus);
  const upgrade = upgradeOffered(videoStatus);

  const editVideo = (field: keyof VideoForm, value: string) => {
    setVideoForm((f) => ({ ...f, [field]: value }));
    setVideoChanged(true);
    if (field === 'baseUrl' || field === 'apiKey') {
      setVideoModels(null);
      setVideoSearch('');
    }
  };

  const editImage = (field: keyof ImageForm, value: string) => {
    setImageForm((f) => ({ ...f, [field]: value }));
    setImageChanged(true);
    if (field === 'baseUrl' || field === 'apiKey') {
      setImageModels(null);
      setImageSearch('');
    }
  };

  const switchView = (next: McpView) => {
    if (busy) return;
    setView(next);
    setNotice(null);
  };

  const actions = {
    install: (version?: string) =>
      run('安装组件', async () => {
        const status = await bridge!.installVideoMcp!(version ?? null, location);
        takeVideo(status, false);
        setOffer(null);
        setNotice({ text: '组件已安装到所选位置。点击保存并启用，再重新启动 Claude Code 即可使用。', error: false });
      }),

    chooseLocation: () =>
      run('选择安装位置', async () => {
        const picked = await bridge!.selectMcpInstallDirectory!();
        if (picked) setLocation(locationForPick(picked));
      }),

    resetLocation: () => setLocation(statusLocation(videoStatus)),

    checkUpdate: () =>
      run('检查更新', async () => {
        const info = await bridge!.checkMcpUpdate!();
        setOffer(info);
        setNotice({
          text: info?.available === true ? `发现新版本 v${info.version}，可安装后保存启用。` : '当前已是最新版本。',
          error: false,
        });
      }),

    saveVideo: () => {
      const form = videoForm;
      return writeVideo(
        '保存配置',
        (revision) => bridge!.saveVideoMcp!(form, revision),
        '已保存到全局 mcpServers。请重新启动 Claude Code，在 /mcp 中查看连接。',
      );
    },

    queryVideo: () => {
      const { baseUrl, apiKey } = videoForm;
      const revision = videoStatus?.revision ?? '';
      return run('查询模型', async () => {
        setVideoModels(null);
        const result = await bridge!.queryVideoModels!(baseUrl, apiKey, revision);
        const models = result.models;
        setVideoModels(models);
        setVideoSearch('');
        setNotice({
          text: models.length > 0 ? `已查询到 ${models.length} 个模型，请搜索并选择视频模型。` : '当前令牌没有可见模型，请检查分组和权限。',
          error: false,
        });
      });
    },

    checkVideo: () =>
      run('检查连接', async () => {
        const result = await bridge!.checkVideoMcp!();
        setNotice({ text: result.message, error: result.ok === false });
      }),

    reloadVideo: () => {
      if ((videoChanged || locChanged) && !confirm(QUESTIONS.videoReload)) return;
      return run('重新读取', async () => {
        const status = await bridge!.mcpStatus!();
        takeVideo(status, true);
        setVideoModels(null);
      });
    },

    removeVideo: () => {
      if (!confirm(QUESTIONS.videoRemove)) return;
      return writeVideo(
        '移除配置',
        (revision) => bridge!.removeVideoMcp!(revision),
        '已移除全局视频 MCP 配置。重新启动 Claude Code 后生效。',
      );
    },

    saveImage: () => {
      const form = imageForm;
      return writeImage(
        '保存生图配置',
        (revision) => bridge!.saveImageMcp!(form, revision),
        '已保存生图 MCP。请重新启动 Claude Code，在 /mcp 中查看连接。',
      );
    },

    queryImage: () => {
      const { baseUrl, apiKey } = imageForm;
      const revision = imageStatus?.revision ?? '';
      return run('查询生图模型', async () => {
        setImageModels(null);
        setImageSearch('');
        const result = await bridge!.queryImageModels!(baseUrl, apiKey, revision);
        const models = result.models;
        setImageModels(models);
        setNotice({
          text:
            models.length > 0
              ? `已查询到 ${models.length} 个模型，请搜索并选择生图模型。`
              : '当前令牌没有可见模型，请检查分组和权限，也可手动填写模型 ID。',
          error: false,
        });
      });
    },

    checkImage: () => {
      const revision = imageStatus?.revision ?? '';
      return run('检查生图配置', async () => {
        const result = await bridge!.checkImageMcp!(revision);
        setNotice({ text: result.message, error: result.ok === false });
      });
    },

    reloadImage: () => {
      if (imageChanged && !confirm(QUESTIONS.imageReload)) return;
      return run('重新读取生图配置', async () => {
        const status = await bridge!.imageMcpStatus!();
        takeImage(status, true);
      });
    },

    removeImage: () => {
      if (!confirm(QUESTIONS.imageRemove)) return;
      return writeImage(
        '移除生图配置',
        (revision) => bridge!.removeImageMcp!(revision),
        '已移除全局生图 MCP 配置。重新启动 Claude Code 后生效。',
      );
    },
  };

  return {
    bridge,
    view,
    setView,
    switchView,
    busy,
    notice,
    video: {
      status: videoStatus,
      form: videoForm,
      changed: videoChanged,
      location,
      locationChanged: locChanged,
      upgrade,
      offer,
      models: videoModels,
      search: videoSearch,
      setSearch: setVideoSearch,
      edit: editVideo,
    },
    image: {
      status: imageStatus,
      form: imageForm,
      changed: imageChanged,
      models: imageModels,
      search: imageSearch,
      setSearch: setImageSearch,
      edit: editImage,
    },
    actions,
  };
}

export type McpScreenState = ReturnType<typeof useMcpScreen>;

import { Check } from 'lucide-react';
import { useState } from 'react';
import { INTERFACES, MODEL_FAMILIES, type InstallRequest, type InterfaceId, type ModelFamilyId } from './guide_data';
import { PriceGuideDialog } from './PriceGuideDialog';
import { RankingDialog } from './RankingDialog';
import './guide.css';

const STEPS = [
  { number: '01', label: '选择安装界面', title: '你想在哪个界面使用 AI？' },
  { number: '02', label: '选择模型', title: '你希望使用哪个模型？' },
];

/** The two-step first-run guide; it records what the user wants and installs nothing. */
export function FirstRunGuide({ onFinish }: { onFinish: (request: InstallRequest) => void }) {
  const [step, setStep] = useState(0);
  const [interfaceId, setInterfaceId] = useState<InterfaceId | null>(null);
  const [modelId, setModelId] = useState<ModelFamilyId | null>(null);
  const [dialog, setDialog] = useState<'prices' | 'ranking' | null>(null);

  const finish = () => {
    const chosenInterface = INTERFACES.find((i) => i.id === interfaceId);
    const family = MODEL_FAMILIES.find((f) => f.id === modelId);
    if (!chosenInterface || !family) return;
    onFinish({
      interfaceId: chosenInterface.id,
      interfaceName: chosenInterface.name,
      modelId: family.id,
      modelName: family.name,
      createdAt: new Date().toISOString(),
    });
  };

  return (
    <div className="first-run-guide" role="main" aria-label="首次安装引导">
      <div className="guide-inner">
        <span className="kicker">CORVANE / 开始使用</span>
        <ol className="guide-steps">
          {STEPS.map((s, i) => (
            <li key={s.number} className={i === step ? 'is-current' : undefined} aria-current={i === step ? 'step' : undefined}>
              <span>{s.number}</span> {s.label}
            </li>
          ))}
        </ol>
        <header className="guide-head">
          <h1>{STEPS[step].title}</h1>
          <p>先记录你的需求，方便安装人员为你准备。稍后仍可在首页删除这条记录。</p>
          {step === 1 && (
            <div className="guide-help">
              <button type="button" className="btn btn-ghost" onClick={() => setDialog('prices')}>
                查看价格说明
              </button>
              <button type="button" className="btn btn-ghost" onClick={() => setDialog('ranking')}>
                查看模型排行
              </button>
            </div>
          )}
        </header>

        {step === 0 ? (
          <div className="guide-interfaces">
            {INTERFACES.map((item) => {
              const chosen = item.id === interfaceId;
              return (
                <button
                  key={item.id}
                  type="button"
                  className={`guide-choice guide-interface${chosen ? ' is-chosen' : ''}`}
                  aria-pressed={chosen}
                  onClick={() => setInterfaceId(item.id)}
                >
                  <img src={item.picture} alt={`${item.name} 界面预览`} />
                  <span className="guide-choice-text">
                    <b>{item.name}</b>
                    <small>{item.line}</small>
                  </span>
                  {chosen && <Check className="guide-check" size={20} aria-hidden="true" />}
                </button>
              );
            })}
          </div>
        ) : (
          <div className="guide-families">
            {MODEL_FAMILIES.map((family) => {
              const chosen = family.id === modelId;
              return (
                <button
                  key={family.id}
                  type="button"
                  className={`guide-choice guide-family family-${family.id}${chosen ? ' is-chosen' : ''}`}
                  aria-pressed={chosen}
                  onClick={() => setModelId(family.id)}
                >
                  <span className="family-symbol" aria-hidden="true">
                    {family.symbol}
                  </span>
                  <span className="family-tag">{family.tag}</span>
                  <b>{family.name}</b>
                  <small>{family.line}</small>
                  {chosen && <Check className="guide-check" size={20} aria-hidden="true" />}
                </button>
              );
            })}
          </div>
        )}

        <footer className="guide-foot">
          {step === 0 ? (
            <span className="guide-count">第 1 步，共 2 步</span>
          ) : (
            <button type="button" className="btn btn-ghost" onClick={() => setStep(0)}>
              上一步
            </button>
          )}
          {step === 0 ? (
            <button type="button" className="btn btn-primary" disabled={!interfaceId} onClick={() => setStep(1)}>
              下一步
            </button>
          ) : (
            <button type="button" className="btn btn-primary" disabled={!modelId} onClick={finish}>
              保存并进入首页
            </button>
          )}
        </footer>
      </div>
      {dialog === 'prices' && <PriceGuideDialog onClose={() => setDialog(null)} />}
      {dialog === 'ranking' && <RankingDialog onClose={() => setDialog(null)} />}
    </div>
  );
}
